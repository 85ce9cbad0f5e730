#include "platform/DurableFile.h"

#include "shared/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mis::platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw mis::Error(what + " " + path + ": " + std::strerror(errno));
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write", path);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

class PosixAppendFile : public DurableAppendFile {
  public:
    PosixAppendFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixAppendFile() override { ::close(m_fd); }

    void append(std::string_view bytes) override {
        writeAll(m_fd, bytes, m_path);
        if (::fdatasync(m_fd) != 0)
            fail("cannot flush", m_path);
    }

  private:
    int m_fd;
    std::string m_path;
};

} // namespace

std::unique_ptr<DurableAppendFile> DurableAppendFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot open", path);
    return std::make_unique<PosixAppendFile>(fd, path);
}

void replaceFileDurably(const std::string& path, std::string_view contents) {
    const std::string temp = path + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create", temp);
    try {
        writeAll(fd, contents, temp);
        if (::fsync(fd) != 0)
            fail("cannot flush", temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        fail("cannot replace", path);
    }
    // The rename itself is on the disk once the folder is.
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace mis::platform
