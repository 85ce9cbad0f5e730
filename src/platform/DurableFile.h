#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace mis::platform {

// A file that grows by records which are on the disk, not only in the system's cache, when
// append returns: what a program has taken in survives its own crash and a power failure.
class DurableAppendFile {
  public:
    virtual ~DurableAppendFile() = default;

    // Appends bytes at the end and waits until the disk holds them; throws mis::Error.
    virtual void append(std::string_view bytes) = 0;

    // Opens path for appending, creating it (readable by the owner only) when missing; throws
    // mis::Error.
    static std::unique_ptr<DurableAppendFile> open(const std::string& path);
};

// Replaces the contents of path as a whole: written to a file beside it, flushed to the disk,
// then renamed over it, so a crash leaves either the old or the new contents. Throws mis::Error.
void replaceFileDurably(const std::string& path, std::string_view contents);

} // namespace mis::platform
