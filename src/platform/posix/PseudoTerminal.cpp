/*
 * Opens a pseudo-terminal pair: other programs open the terminal side at devicePath, while this
 * object reads and writes the controlling side. The constructor sets the terminal side raw at 9600
 * baud and keeps it open for the object's life. The controlling side is non-blocking, so read and
 * write wait with poll for at most a timeout.
 */
#include "platform/PseudoTerminal.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace mis::platform {
namespace {

// Builds the Error from errno at the time of the call, so it is made before close can change
// errno.
Error systemError(const char* what) {
    return Error(std::string(what) + ": " + std::strerror(errno));
}

class PosixPseudoTerminal : public PseudoTerminal {
  public:
    PosixPseudoTerminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0)
            throw systemError("posix_openpt");
        char name[128];
        if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            ptsname_r(m_master, name, sizeof name) != 0) {
            auto e = systemError("pseudo-terminal");
            ::close(m_master);
            throw e;
        }
        m_path = name;
        // Holding the terminal side open keeps the pair alive between the programs that use it
        // (reads would report a hang-up otherwise) and lets its settings be made once here.
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        if (m_slave < 0) {
            auto e = systemError(name);
            ::close(m_master);
            throw e;
        }
        termios t{};
        tcgetattr(m_slave, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(m_slave, TCSANOW, &t);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }

    ~PosixPseudoTerminal() override {
        ::close(m_slave);
        ::close(m_master);
    }

    std::string devicePath() const override { return m_path; }

    // Returns at most one read of up to 4096 bytes, or an empty string on timeout, poll error,
    // hang-up without data, or read failure.
    std::string read(int timeoutMs) override {
        pollfd p{m_master, POLLIN, 0};
        int n = ::poll(&p, 1, timeoutMs);
        if (n <= 0 || !(p.revents & POLLIN))
            return {};
        char buf[4096];
        ssize_t got = ::read(m_master, buf, sizeof buf);
        return got > 0 ? std::string(buf, static_cast<size_t>(got)) : std::string();
    }

    // Writes until all of data is taken, waiting up to timeoutMs for room on EAGAIN; returns the
    // count written so far when that wait times out or another error occurs.
    size_t write(std::string_view data, int timeoutMs) override {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(m_master, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                break;
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
        }
        return done;
    }

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

} // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::open() {
    return std::make_unique<PosixPseudoTerminal>();
}

} // namespace mis::platform
