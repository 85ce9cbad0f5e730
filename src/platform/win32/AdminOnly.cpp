/*
 * Restricts a folder tree to SYSTEM and Administrators by rewriting owners and access lists.
 * restrictToAdministrators normalizes the paths, builds a Restrictor and starts the walk at the
 * top folder. restrict recurses: the top folder gets the protected list from kFolderSddl, and each
 * entry below gets an empty, unprotected list so it inherits from its parent. Paths in the kept
 * list are skipped together with everything inside them. A failure does not stop the walk;
 * failures are collected into the returned text, which is empty when all entries succeeded.
 */
#include "platform/AdminOnly.h"

#include "platform/win32/WinApi.h"

#include <aclapi.h>
#include <sddl.h>

namespace mis::platform {
namespace {

// SYSTEM and Administrators in full, the users reading and running; inherited by every folder
// and file inside (OICI).
constexpr const wchar_t* kFolderSddl = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Normalizes paths for the comparison in restrict: "C:/data/" becomes "C:\data". A drive root such
// as "C:\" keeps its separator because only paths longer than three characters are trimmed.
std::wstring withoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

class Restrictor {
  public:
    explicit Restrictor(std::vector<std::wstring> kept) : m_kept(std::move(kept)) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        // If the descriptor cannot be built, m_dacl stays null, and each restrict call records
        // ERROR_INVALID_SECURITY_DESCR instead of changing anything.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSddl, SDDL_REVISION_1, &sd,
                                                                    nullptr))
            return;
        m_descriptor = sd;
        BOOL present = FALSE, defaulted = FALSE;
        ::GetSecurityDescriptorDacl(sd, &present, &m_dacl, &defaulted);
        ::GetSecurityDescriptorOwner(sd, &m_owner, &defaulted);
        ::ConvertStringSidToSidW(L"BA", &m_administrators);
        // An ACL with no entries. Applied without protection, it leaves the entries inherited from
        // the parent as the child's whole access list.
        ACL empty;
        ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
        m_empty = empty;
    }
    ~Restrictor() {
        if (m_descriptor)
            ::LocalFree(m_descriptor);
        if (m_administrators)
            ::LocalFree(m_administrators);
    }
    Restrictor(const Restrictor&) = delete;
    Restrictor& operator=(const Restrictor&) = delete;

    // The top folder gets the protected list; everything inside loses its explicit entries and
    // takes the inherited ones. A reparse point (link, junction) is changed itself, never
    // entered, so nothing outside the folder is touched through it.
    void restrict(const std::wstring& path, bool top) {
        // A kept path must match the whole path, ignoring case. Returning here also skips
        // everything inside that path.
        for (const std::wstring& k : m_kept)
            if (::CompareStringOrdinal(path.c_str(), -1, k.c_str(), -1, TRUE) == CSTR_EQUAL)
                return;
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            note(path, ::GetLastError());
            return;
        }
        DWORD rc = ERROR_SUCCESS;
        if (!m_dacl)
            rc = ERROR_INVALID_SECURITY_DESCR;
        else if (top)
            rc = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                             PROTECTED_DACL_SECURITY_INFORMATION,
                                         m_owner, nullptr, m_dacl, nullptr);
        else
            rc = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                             UNPROTECTED_DACL_SECURITY_INFORMATION,
                                         m_administrators, nullptr, &m_empty, nullptr);
        if (rc != ERROR_SUCCESS)
            note(path, rc);
        // Files and reparse points stop here; only ordinary directories are entered.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        // All names are gathered and the search handle is closed before recursing, so only one
        // search handle is open however deep the tree is.
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        HANDLE h = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, 0);
        if (h == INVALID_HANDLE_VALUE) {
            note(path, ::GetLastError());
            return;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (::FindNextFileW(h, &found));
        ::FindClose(h);
        for (const std::wstring& name : names)
            restrict(path + L"\\" + name, false);
    }

    // Problems are joined with "; ".
    void note(const std::string& what) { m_problems += (m_problems.empty() ? "" : "; ") + what; }
    std::string problems() const { return m_problems; }

  private:
    void note(const std::wstring& path, DWORD err) {
        // The first three failures are recorded with their error text. The fourth adds "and
        // further entries", and later ones are only counted.
        if (++m_refusals <= 3)
            note(win32::errorText(win32::narrow(path), err));
        else if (m_refusals == 4)
            note("and further entries");
    }

    std::vector<std::wstring> m_kept;
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    PACL m_dacl = nullptr;
    PSID m_owner = nullptr;
    PSID m_administrators = nullptr;
    ACL m_empty{};
    std::string m_problems;
    int m_refusals = 0;
};

} // namespace

std::string restrictToAdministrators(const std::string& folder, const std::vector<std::string>& kept) {
    std::vector<std::wstring> keptPaths;
    for (const std::string& k : kept)
        keptPaths.push_back(withoutTrailingSeparator(win32::wide(k)));
    Restrictor r(keptPaths);
    r.restrict(withoutTrailingSeparator(win32::wide(folder)), true);
    return r.problems();
}

} // namespace mis::platform
