#include "platform/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace mis::platform {
namespace {

class PosixFileLock : public FileLock {
  public:
    explicit PosixFileLock(int fd) : m_fd(fd) {}
    ~PosixFileLock() override { ::close(m_fd); } // the lock goes with the descriptor

  private:
    int m_fd;
};

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The holder wrote its process id into the file; its name is the system's.
FileLock::Holder holderOf(int fd) {
    FileLock::Holder h;
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n > 0)
        h.pid = std::atoll(buf);
    if (h.pid > 0)
        h.program = firstLine("/proc/" + std::to_string(h.pid) + "/comm");
    else
        h.pid = 0;
    return h;
}

} // namespace

std::unique_ptr<FileLock> FileLock::take(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw Error(path + ": " + std::strerror(errno));
    // flock belongs to this open file: a second open in this process is refused as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            const Holder holder = holderOf(fd);
            ::close(fd);
            throw Held(path, holder);
        }
        ::close(fd);
        throw Error(path + ": " + std::strerror(err));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // Only the holder's name is lost; the lock holds.
    }
    return std::make_unique<PosixFileLock>(fd);
}

} // namespace mis::platform
