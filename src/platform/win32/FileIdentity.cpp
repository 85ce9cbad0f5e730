#include "platform/FileIdentity.h"

#include "platform/win32/WinApi.h"

namespace mis::platform {
namespace {

// Volume serial number and file index name one file on NTFS and FAT alike; a folder needs
// FILE_FLAG_BACKUP_SEMANTICS to be opened at all. No access is asked for, so a file that
// another program holds open still answers.
bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    win32::Handle h(::CreateFileW(win32::wide(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h && ::GetFileInformationByHandle(h.get(), &info);
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!identify(a, ia) || !identify(b, ib))
        return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

} // namespace mis::platform
