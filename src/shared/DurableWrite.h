#pragma once
#include "platform/DurableFile.h"

#include <QIODevice>
#include <memory>
#include <string>
#include <string_view>

namespace mis {

// Every file the suite writes goes through platform::DurableFile: the old file stays whole until
// the new one is completely on the disk, and a failure is reported, never a cut-short file.

// Writes bytes as the whole new content of path. Raises mis::Error with the path and the
// system's reason; the old file is then as it was.
void writeFileDurably(const std::string& path, std::string_view bytes,
                      platform::FileAccess access = platform::FileAccess::AsBefore);

// The same for a writer that streams through a QIODevice (the file cipher): a write-only,
// unbuffered device whose failed write returns -1 with the reason as errorString(); commit()
// puts the file in place. Dropped without commit(), it leaves the old file untouched.
class DurableFileDevice : public QIODevice {
  public:
    // Raises mis::Error when the temporary file cannot be created.
    DurableFileDevice(const std::string& path, platform::FileAccess access);
    ~DurableFileDevice() override;

    // Raises mis::Error with the reason.
    void commit();

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

  private:
    std::unique_ptr<platform::DurableFile> m_file;
};

} // namespace mis
