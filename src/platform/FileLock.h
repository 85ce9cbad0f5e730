#pragma once
#include "platform/Error.h"

#include <memory>
#include <string>

namespace mis::platform {

// A file that one holder keeps for as long as the lock lives: every other asker, in this process
// or another, root's or an administrator's included, is refused until it is released (also by the
// holder's death). POSIX takes flock on the file, which holds against any process that asks
// for it whatever its rights, and writes the holder's process id into it; Windows opens it with
// share mode none and asks the system's restart manager who holds it.
class FileLock {
  public:
    virtual ~FileLock() = default;

    // Who holds a lock that was refused, where the system can tell.
    struct Holder {
        long long pid = 0;   // 0: not known
        std::string program; // its program's name (UTF-8), empty when not known
    };

    // Another holder has the file.
    class Held : public Error {
      public:
        Held(const std::string& path, Holder holder);
        const Holder& holder() const { return m_holder; }

      private:
        Holder m_holder;
    };

    // Takes the lock on path, creating the file (owner only) when missing. Raises Held when
    // another holder has it, Error when the file cannot be opened.
    static std::unique_ptr<FileLock> take(const std::string& path);
};

} // namespace mis::platform
