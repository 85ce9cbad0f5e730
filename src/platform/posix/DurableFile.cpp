#include "platform/DurableFile.h"

#include "platform/Error.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mis::platform {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int err) {
    throw Error("Cannot write " + path + ": " + what + ": " + std::strerror(err));
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder's entry has reached the disk too. File systems
// that cannot flush a folder (EINVAL) keep their entries by other means.
void syncFolder(const std::string& path) {
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(path, "cannot open its folder", errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL && err != EROFS)
        fail(path, "cannot flush its folder", err);
}

mode_t defaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

class PosixDurableFile : public DurableFile {
  public:
    PosixDurableFile(const std::string& target, FileAccess access, Existing existing)
        : m_target(target), m_existing(existing) {
        struct stat st = {};
        if (access == FileAccess::AsBefore && ::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            if (::realpath(m_target.c_str(), real))
                m_target = real;
        }
        // A folder of that name would only make the final rename fail, after all the work.
        if (::stat(m_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            fail(m_target, "cannot replace a folder", EISDIR);
        std::vector<char> name(m_target.begin(), m_target.end());
        for (char c : std::string(".tmp-XXXXXX"))
            name.push_back(c);
        name.push_back('\0');
        m_fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
        if (m_fd < 0)
            fail(m_target, "cannot create a file beside it", errno);
        m_temp = name.data();

        mode_t mode = S_IRUSR | S_IWUSR;
        if (access == FileAccess::AsBefore) {
            if (::stat(m_target.c_str(), &st) == 0) {
                mode = st.st_mode & 07777;
                // Only the superuser may give the file away; for anyone else it is theirs already.
                [[maybe_unused]] int ignored = ::fchown(m_fd, st.st_uid, st.st_gid);
            } else {
                mode = defaultMode();
            }
        }
        if (::fchmod(m_fd, mode) != 0) {
            const int err = errno;
            discard();
            fail(m_target, "cannot set its permissions", err);
        }
    }

    ~PosixDurableFile() override { discard(); }

    void write(const char* data, size_t size) override {
        if (m_fd < 0)
            throw std::logic_error("DurableFile: written after commit");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : ENOSPC;
                discard();
                fail(m_target, "write failed", err);
            }
            done += size_t(n);
        }
    }

    void commit() override {
        if (m_fd < 0)
            throw std::logic_error("DurableFile: committed twice or after a failure");
        if (::fsync(m_fd) != 0) {
            const int err = errno;
            discard();
            fail(m_target, "cannot flush it to the disk", err);
        }
        const int rc = ::close(m_fd);
        m_fd = -1;
        if (rc != 0) {
            const int err = errno;
            discard();
            fail(m_target, "close failed", err);
        }
        if (m_existing == Existing::Keep) {
            // Fails with EEXIST instead of replacing whatever has the name now; a file system
            // without the no-replace rename gets a hard link, which fails the same way.
            int moved = ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
            if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
                moved = ::link(m_temp.c_str(), m_target.c_str());
                if (moved == 0)
                    ::unlink(m_temp.c_str());
            }
            if (moved != 0) {
                const int err = errno;
                discard();
                m_alreadyExists = err == EEXIST;
                fail(m_target, "cannot create it", err);
            }
        } else if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
            const int err = errno;
            discard();
            fail(m_target, "cannot rename the new file into place", err);
        }
        m_temp.clear();
        syncFolder(m_target);
    }

    bool alreadyExists() const override { return m_alreadyExists; }
    const std::string& target() const override { return m_target; }

  private:
    void discard() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (!m_temp.empty()) {
            ::unlink(m_temp.c_str());
            m_temp.clear();
        }
    }

    std::string m_target;
    std::string m_temp;
    Existing m_existing;
    int m_fd = -1;
    bool m_alreadyExists = false;
};

} // namespace

std::unique_ptr<DurableFile> DurableFile::create(const std::string& target, FileAccess access,
                                                 Existing existing) {
    return std::make_unique<PosixDurableFile>(target, access, existing);
}

void createOwnerOnlyFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail(path, "cannot remove the old file", errno);
    // O_EXCL with O_CREAT never follows a link placed under the name meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        fail(path, "cannot create it", errno);
    const int rc = ::fchmod(fd, S_IRUSR | S_IWUSR); // whatever the umask
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        ::unlink(path.c_str());
        fail(path, "cannot set its permissions", err);
    }
}

void commitWrittenFile(const std::string& written, const std::string& target) {
    const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(target, "cannot open " + written, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        fail(target, "cannot flush " + written + " to the disk", err);
    if (::rename(written.c_str(), target.c_str()) != 0)
        fail(target, "cannot rename " + written + " into place", errno);
    syncFolder(target);
}

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw Error(what + " " + path + ": " + std::strerror(errno));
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
    // O_NOFOLLOW: a link under the name is refused, not written through; O_NONBLOCK only keeps a
    // FIFO under the name from blocking the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        fail("cannot open", path);
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        throw Error("cannot open " + path +
                    ": not a file of its own (a device, or a hard link to another name)");
    }
    return std::make_unique<PosixAppendFile>(fd, path);
}

void replaceFileDurably(const std::string& path, std::string_view contents) {
    auto file = DurableFile::create(path, FileAccess::OwnerOnly);
    file->write(contents.data(), contents.size());
    file->commit();
}

} // namespace mis::platform
