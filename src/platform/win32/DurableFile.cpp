#include "platform/DurableFile.h"

#include "platform/Error.h"
#include "platform/win32/WinApi.h"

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

class WindowsDurableFile : public DurableFile {
  public:
    WindowsDurableFile(const std::string& target, FileAccess access, Existing existing)
        : m_target(target), m_existing(existing) {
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
        // MOVEFILE_WRITE_THROUGH returns once the move is on the disk; without
        // MOVEFILE_REPLACE_EXISTING an existing file makes it fail instead.
        DWORD flags = MOVEFILE_WRITE_THROUGH;
        if (m_existing == Existing::Replace)
            flags |= MOVEFILE_REPLACE_EXISTING;
        if (!::MoveFileExW(m_temp.c_str(), win32::wide(m_target).c_str(), flags)) {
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
    void discard() {
        m_file.reset();
        if (!m_temp.empty()) {
            ::DeleteFileW(m_temp.c_str());
            m_temp.clear();
        }
    }

    std::string m_target;
    std::wstring m_temp;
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
                              FILE_SHARE_READ | FILE_SHARE_DELETE, &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    const DWORD err = ::GetLastError();
    ::LocalFree(descriptor);
    if (!file)
        fail(path, "cannot open it for appending", err);
    return std::make_unique<WindowsAppendFile>(std::move(file), path);
}

void replaceFileDurably(const std::string& path, std::string_view contents) {
    auto file = DurableFile::create(path, FileAccess::OwnerOnly);
    file->write(contents.data(), contents.size());
    file->commit();
}

} // namespace mis::platform
