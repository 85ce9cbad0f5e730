#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace mis::platform {

// Who may read a file the suite writes.
enum class FileAccess {
    // A replaced file keeps its permissions (and, where allowed, its owner) on POSIX, its access
    // list and attributes (hidden, system ...) on Windows; a new one gets the system's default
    // for new files. On Windows, where the old list cannot be copied or the system refuses to
    // replace the file (wine does for a file it wrote itself), the new file is moved into place
    // with the folder's defaults rather than the write failing.
    AsBefore,
    // The owner only (mode 0600 on POSIX), whatever the file had: backups, job files.
    OwnerOnly,
};

// What happens to a file that already has the target's name.
enum class Existing { Replace, Keep };

// A file written under a temporary name beside its place and moved there in one step once every
// byte is on the disk: each write and the close are checked, the data is flushed to the device,
// the file is renamed over the target and the folder's entry flushed too. Until commit() has
// succeeded the target is untouched; a failure anywhere, or an object dropped without commit(),
// removes the temporary file and leaves the old file as it was. Failures raise
// platform::Error with the path and the system's reason. Paths are native (UTF-8 on POSIX).
class DurableFile {
  public:
    virtual ~DurableFile() = default;

    virtual void write(const char* data, size_t size) = 0;
    // Puts the file in place. With Existing::Keep, a file that appeared under the target's name
    // meanwhile makes it fail with alreadyExists() true.
    virtual void commit() = 0;
    virtual bool alreadyExists() const = 0;
    virtual const std::string& target() const = 0;

    // Starts a file that will replace (or, with Existing::Keep, never replace) target. A target
    // that is a link is followed for AsBefore (the linked file is replaced) and replaced itself
    // for OwnerOnly (nothing is ever written through a link another account may have placed).
    static std::unique_ptr<DurableFile> create(const std::string& target, FileAccess access,
                                               Existing existing = Existing::Replace);
};

// Creates path as a new, empty file that only its owner can read and write; a file or link of
// that name is removed first. Raises platform::Error with the reason.
void createOwnerOnlyFile(const std::string& path);

// Puts a file written by another program (a dump redirected into it) in place of target the
// same durable way: its data flushed, renamed over target, the folder flushed. Raises
// platform::Error with the reason; the file then stays where it is.
void commitWrittenFile(const std::string& written, const std::string& target);

// A file that grows by records which are on the disk, not only in the system's cache, when
// append returns: what a program has taken in survives its own crash and a power failure.
class DurableAppendFile {
  public:
    virtual ~DurableAppendFile() = default;

    // Appends bytes at the end and waits until the disk holds them; raises platform::Error.
    virtual void append(std::string_view bytes) = 0;

    // Opens path for appending, creating it (readable by the owner only) when missing; throws
    // platform::Error. A link under the name is never followed, and neither it nor a hard link
    // to another file (or a device) is opened: whoever placed it there cannot make the caller
    // append to a file of their choosing.
    static std::unique_ptr<DurableAppendFile> open(const std::string& path);
};

// Replaces the contents of path as a whole through DurableFile (owner only), so a crash leaves
// either the old or the new contents. Raises platform::Error.
void replaceFileDurably(const std::string& path, std::string_view contents);

} // namespace mis::platform
