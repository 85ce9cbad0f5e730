#include "platform/DurableFile.h"

#include "platform/Error.h"
#include "platform/win32/WinApi.h"

#include <aclapi.h>
#include <algorithm>
#include <atomic>
#include <sddl.h>
#include <stdexcept>

namespace mis::platform {
namespace {

using win32::Handle;

[[noreturn]] void fail(const std::string& path, const std::string& what, DWORD err) {
    throw Error(win32::errorText("Cannot write " + path + ": " + what, err));
}

// What a replaced file had that a new file would not get by itself: its attributes (hidden,
// system, not indexed ...) and its access list, with whether that list takes the folder's
// inherited entries.
class FileProtection {
  public:
    // Nothing read when the file does not exist.
    explicit FileProtection(const std::wstring& path) {
        m_attributes = ::GetFileAttributesW(path.c_str());
        if (m_attributes == INVALID_FILE_ATTRIBUTES)
            return;
        PACL dacl = nullptr;
        if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &m_descriptor) != ERROR_SUCCESS) {
            m_descriptor = nullptr;
            return;
        }
        m_dacl = dacl;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (::GetSecurityDescriptorControl(m_descriptor, &control, &revision))
            m_protected = (control & SE_DACL_PROTECTED) != 0;
    }
    ~FileProtection() {
        if (m_descriptor)
            ::LocalFree(m_descriptor);
    }
    FileProtection(const FileProtection&) = delete;
    FileProtection& operator=(const FileProtection&) = delete;

    bool existed() const { return m_attributes != INVALID_FILE_ATTRIBUTES; }

    // Gives file what the old one had; the system's error code, or ERROR_SUCCESS. Only the
    // explicit entries are copied: inherited ones come again from the folder, as they came to
    // the old file.
    DWORD applyTo(const std::wstring& file) const {
        if (!existed())
            return ERROR_SUCCESS;
        if (m_descriptor) {
            const SECURITY_INFORMATION what =
                DACL_SECURITY_INFORMATION |
                (m_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
            const DWORD rc = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT, what,
                                                     nullptr, nullptr, m_dacl, nullptr);
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        // Read-only stays with the old file: the replace itself would be refused on it.
        const DWORD kept = m_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (!::SetFileAttributesW(file.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL))
            return ::GetLastError();
        return ERROR_SUCCESS;
    }

  private:
    DWORD m_attributes = INVALID_FILE_ATTRIBUTES;
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    PACL m_dacl = nullptr;
    bool m_protected = false;
};

class WindowsDurableFile : public DurableFile {
  public:
    WindowsDurableFile(const std::string& target, FileAccess access, Existing existing)
        : m_target(target), m_access(access), m_existing(existing) {
        const std::wstring wtarget = win32::wide(m_target);
        const DWORD attributes = ::GetFileAttributesW(wtarget.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            fail(m_target, "cannot replace a folder", ERROR_DIRECTORY);
        // Owner only: a protected list that grants the file's owner alone full access.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (access == FileAccess::OwnerOnly &&
            !::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::ownerOnlySddl().c_str(),
                                                                    SDDL_REVISION_1, &descriptor, nullptr))
            fail(m_target, "cannot build an owner-only access list", ::GetLastError());
        SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        static std::atomic<unsigned> counter{0};
        DWORD err = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
            wchar_t unique[64];
            swprintf(unique, 64, L".tmp-%lx%x", ::GetCurrentProcessId(), counter++);
            m_temp = wtarget + unique;
            // CREATE_NEW never opens a file that is there already.
            m_file.reset(::CreateFileW(m_temp.c_str(), GENERIC_WRITE, 0, descriptor ? &sa : nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            err = ::GetLastError();
            if (!m_file && err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
                break;
        }
        if (descriptor)
            ::LocalFree(descriptor);
        if (!m_file) {
            m_temp.clear();
            fail(m_target, "cannot create a file beside it", err);
        }
    }

    ~WindowsDurableFile() override { discard(); }

    void write(const char* data, size_t size) override {
        if (!m_file)
            throw std::logic_error("DurableFile: written after commit");
        while (size > 0) {
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!::WriteFile(m_file.get(), data, chunk, &written, nullptr) || written == 0) {
                const DWORD err = ::GetLastError();
                discard();
                fail(m_target, "write failed", err ? err : ERROR_DISK_FULL);
            }
            data += written;
            size -= written;
        }
    }

    void commit() override {
        if (!m_file)
            throw std::logic_error("DurableFile: committed twice or after a failure");
        if (!::FlushFileBuffers(m_file.get())) {
            const DWORD err = ::GetLastError();
            discard();
            fail(m_target, "cannot flush it to the disk", err);
        }
        m_file.reset();
        const std::wstring wtarget = win32::wide(m_target);
        if (m_access == FileAccess::AsBefore && m_existing == Existing::Replace) {
            // ReplaceFileW keeps the old file's access list, attributes and creation time. They
            // are copied onto the new file first as well: where the replace is only a rename
            // (wine), the new file would otherwise come with the folder's defaults.
            // Where the list cannot be copied or the replace is refused (wine refuses it for a
            // file it wrote itself), the new file is moved into place below: the write must not
            // fail for what it would only keep.
            const FileProtection old(wtarget);
            if (old.existed() && old.applyTo(m_temp) == ERROR_SUCCESS &&
                ::ReplaceFileW(wtarget.c_str(), m_temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr)) {
                m_temp.clear();
                flushEntry(wtarget);
                return;
            }
        }
        // MOVEFILE_WRITE_THROUGH returns once the move is on the disk; without
        // MOVEFILE_REPLACE_EXISTING an existing file makes it fail instead.
        DWORD flags = MOVEFILE_WRITE_THROUGH;
        if (m_existing == Existing::Replace)
            flags |= MOVEFILE_REPLACE_EXISTING;
        if (!::MoveFileExW(m_temp.c_str(), wtarget.c_str(), flags)) {
            const DWORD err = ::GetLastError();
            discard();
            m_alreadyExists = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
            fail(m_target, "cannot rename the new file into place", err);
        }
        m_temp.clear();
    }

    bool alreadyExists() const override { return m_alreadyExists; }
    const std::string& target() const override { return m_target; }

  private:
    // ReplaceFileW has no write-through mode: the replaced file's metadata is flushed here.
    static void flushEntry(const std::wstring& path) {
        Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            ::FlushFileBuffers(file.get());
    }

    void discard() {
        m_file.reset();
        if (!m_temp.empty()) {
            ::DeleteFileW(m_temp.c_str());
            m_temp.clear();
        }
    }

    std::string m_target;
    std::wstring m_temp;
    FileAccess m_access;
    Existing m_existing;
    Handle m_file;
    bool m_alreadyExists = false;
};

} // namespace

std::unique_ptr<DurableFile> DurableFile::create(const std::string& target, FileAccess access,
                                                 Existing existing) {
    return std::make_unique<WindowsDurableFile>(target, access, existing);
}

void createOwnerOnlyFile(const std::string& path) {
    const std::wstring wpath = win32::wide(path);
    if (!::DeleteFileW(wpath.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        fail(path, "cannot remove the old file", ::GetLastError());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::ownerOnlySddl().c_str(),
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        fail(path, "cannot build an owner-only access list", ::GetLastError());
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    Handle file(
        ::CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD err = ::GetLastError();
    ::LocalFree(descriptor);
    if (!file)
        fail(path, "cannot create it", err);
}

void commitWrittenFile(const std::string& written, const std::string& target) {
    const std::wstring from = win32::wide(written);
    {
        Handle file(::CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !::FlushFileBuffers(file.get()))
            fail(target, "cannot flush " + written + " to the disk", ::GetLastError());
    }
    if (!::MoveFileExW(from.c_str(), win32::wide(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(target, "cannot rename " + written + " into place", ::GetLastError());
}

namespace {

class WindowsAppendFile : public DurableAppendFile {
  public:
    WindowsAppendFile(Handle file, std::string path) : m_file(std::move(file)), m_path(std::move(path)) {}

    void append(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
            if (!::WriteFile(m_file.get(), bytes.data(), chunk, &written, nullptr))
                fail(m_path, "cannot append", ::GetLastError());
            bytes.remove_prefix(written);
        }
        if (!::FlushFileBuffers(m_file.get()))
            fail(m_path, "cannot flush", ::GetLastError());
    }

  private:
    Handle m_file;
    std::string m_path;
};

} // namespace

std::unique_ptr<DurableAppendFile> DurableAppendFile::open(const std::string& path) {
    // A new file is the owner's only; FILE_APPEND_DATA puts every write at the end. Shared for
    // deletion, as a POSIX file is: the file may be replaced by a rewritten one while open.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::ownerOnlySddl().c_str(),
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        fail(path, "cannot build an owner-only access list", ::GetLastError());
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    Handle file(::CreateFileW(win32::wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, &sa, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD err = ::GetLastError();
    ::LocalFree(descriptor);
    if (!file)
        fail(path, "cannot open it for appending", err);
    // The reparse point itself was opened, not followed: a link (or junction) under the name is
    // refused, as is a hard link to another name.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1)
        throw Error("Cannot open " + path +
                    " for appending: not a file of its own (a link, or a hard link to "
                    "another name)");
    return std::make_unique<WindowsAppendFile>(std::move(file), path);
}

void replaceFileDurably(const std::string& path, std::string_view contents) {
    auto file = DurableFile::create(path, FileAccess::OwnerOnly);
    file->write(contents.data(), contents.size());
    file->commit();
}

} // namespace mis::platform
