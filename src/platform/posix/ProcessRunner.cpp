/*
 * Runs a child program with posix_spawn in its own process group, with standard input from
 * /dev/null and its output and errors merged into one non-blocking pipe that the caller drains
 * with waitForOutput and readAvailable. The child is reaped through waitpid by isFinished,
 * waitForFinished or the destructor, which first kills the whole group if it is still running. A
 * helper also writes content to a new owner-only temporary file.
 */
#include "platform/ProcessRunner.h"

#include "platform/Environment.h"
#include "platform/Error.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mis::platform {
namespace {

// Throws an Error that joins what with the system message for err; callers pass errno, or the code
// posix_spawn returned.
[[noreturn]] void fail(const std::string& what, int err) {
    throw Error(what + ": " + std::strerror(err));
}

class PosixProcessRunner : public ProcessRunner {
  public:
    // An unreaped child is killed along with its whole group and then waited for, so no zombie is
    // left; the read end is closed in every case.
    ~PosixProcessRunner() override {
        if (m_pid > 0 && !m_reaped) {
            ::kill(-m_pid, SIGKILL);
            reap(0);
        }
        closeRead();
    }

    void start(const std::string& program, const std::vector<std::string>& arguments) override {
        if (m_pid > 0)
            throw std::logic_error("ProcessRunner: already started");
        // Both ends carry O_CLOEXEC, so other programs this process starts do not inherit them;
        // the dup2 copies made in the child do not carry the flag.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            fail("cannot create a pipe", errno);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // Own process group, so terminate()/kill() reach the interpreter and what it started;
        // default signal handling, whatever the caller had.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        pid_t pid = 0;
        // posix_spawn does no PATH search, so program must name the file; it returns an error
        // number rather than setting errno.
        int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[1]); // the pipe ends once the child and everything it started have ended
        if (rc != 0) {
            ::close(fds[0]);
            fail("cannot start " + program, rc);
        }
        m_pid = pid;
        m_fd = fds[0];
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }

    void startScript(const std::string& scriptPath) override { start("/bin/sh", {scriptPath}); }

    // Returns true when the pipe is readable, end of output included. Before start, and after the
    // pipe is closed, it returns whether output ended.
    bool waitForOutput(int timeoutMs) override {
        if (m_fd < 0)
            return m_eof;
        pollfd p{m_fd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        return rc > 0;
    }

    // Drains what the non-blocking pipe holds now: end of file or a read error marks output ended
    // and closes the pipe, while EAGAIN just stops the loop.
    std::string readAvailable() override {
        std::string out;
        if (m_fd < 0)
            return out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                m_eof = true;
                closeRead();
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                m_eof = true;
                closeRead();
            }
            break;
        }
        return out;
    }

    bool outputEnded() const override { return m_eof; }

    // A runner that was never started counts as finished; otherwise a non-blocking waitpid is
    // tried until the child is reaped.
    bool isFinished() override {
        if (m_pid <= 0)
            return true;
        return m_reaped || reap(WNOHANG);
    }

    void waitForFinished() override {
        if (m_pid > 0 && !m_reaped)
            reap(0);
    }

    // The exit code as the child returned it, or 128 plus the signal number when a signal ended
    // it; -1 until the child is reaped.
    int exitStatus() const override { return m_reaped ? m_status : -1; }
    bool endedBySignal() const override { return m_reaped && m_signalled; }

    void terminate() override { signalGroup(SIGTERM); }
    void kill() override { signalGroup(SIGKILL); }

  private:
    // Waits with flags (0 blocks, WNOHANG polls), retrying on EINTR, and records how the child
    // ended; returns true once it is reaped.
    bool reap(int flags) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, flags);
        } while (r < 0 && errno == EINTR);
        if (r == m_pid) {
            m_reaped = true;
            if (WIFEXITED(status))
                m_status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) {
                // Shell-style code for a signal death: SIGKILL (9) reports 137.
                m_status = 128 + WTERMSIG(status);
                m_signalled = true;
            } else
                m_status = 255;
            return true;
        }
        if (r < 0) { // not our child any more (reaped elsewhere): treat as ended, status unknown
            m_reaped = true;
            m_status = 255;
            return true;
        }
        return false;
    }

    // After the leader has ended, its group lives on while a member still holds the output
    // pipe, so the group id cannot have been reused yet.
    void signalGroup(int sig) {
        if (m_pid > 0 && (!m_reaped || !m_eof))
            ::kill(-m_pid, sig);
    }

    void closeRead() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_eof = false;
    bool m_reaped = false;
    bool m_signalled = false;
    int m_status = -1;
};

} // namespace

std::unique_ptr<ProcessRunner> createProcessRunner() {
    return std::make_unique<PosixProcessRunner>();
}

// Creates a file named namePrefix plus six random characters in TMPDIR, or in /tmp when that is
// unset or empty, writes all of content and returns the path; on a write or close failure the file
// is removed and an Error is thrown.
std::string writeOwnerOnlyTempFile(const std::string& namePrefix, const std::string& content) {
    std::string folder = environment("TMPDIR").value_or(std::string());
    if (folder.empty())
        folder = "/tmp";
    std::string pattern = folder + "/" + namePrefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        fail("cannot create a temporary file in " + pattern.substr(0, pattern.rfind('/')), errno);
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            ::unlink(name.data());
            fail("cannot write a temporary file", err);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(name.data());
        fail("cannot write a temporary file", err);
    }
    return std::string(name.data());
}

} // namespace mis::platform
