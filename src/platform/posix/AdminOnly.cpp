#include "platform/AdminOnly.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mis::platform {
namespace {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

class Restrictor {
  public:
    explicit Restrictor(std::vector<std::string> kept) : m_kept(std::move(kept)) {}

    // One entry, then (for a real folder) what it holds. Links are changed themselves, never
    // followed, so nothing outside the folder is touched through them.
    void restrict(const std::string& path) {
        for (const std::string& k : m_kept)
            if (path == k)
                return;
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0) {
            note(path, errno);
            return;
        }
        if (m_root && (st.st_uid != 0 || st.st_gid != 0) && ::lchown(path.c_str(), 0, 0) != 0)
            note(path, errno);
        if (S_ISLNK(st.st_mode))
            return;
        // chown has cleared set-user and set-group bits; write stays with the owner.
        const mode_t mode = st.st_mode & 07755 & ~mode_t(S_ISUID | S_ISGID);
        if ((st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0)
            note(path, errno);
        if (!S_ISDIR(st.st_mode))
            return;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            note(path, errno);
            return;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
        for (const std::string& name : names)
            restrict(path + "/" + name);
    }

    std::string problems() const { return m_problems; }

    void note(const std::string& what) { m_problems += (m_problems.empty() ? "" : "; ") + what; }

  private:
    void note(const std::string& path, int err) {
        if (++m_refusals <= 3)
            note(path + ": " + std::strerror(err));
        else if (m_refusals == 4)
            note("and further entries");
    }

    std::vector<std::string> m_kept;
    bool m_root = ::geteuid() == 0;
    std::string m_problems;
    int m_refusals = 0;
};

} // namespace

std::string restrictToAdministrators(const std::string& folder, const std::vector<std::string>& kept) {
    const std::string root = withoutTrailingSlash(folder);
    std::vector<std::string> keptPaths;
    for (const std::string& k : kept)
        keptPaths.push_back(withoutTrailingSlash(k));
    Restrictor r(keptPaths);
    if (::geteuid() != 0)
        r.note("not run as root, so the files stay with their owner");
    r.restrict(root);
    // A folder above that another account owns, or may write to without the sticky bit, lets
    // that account rename the installation and put its own in its place.
    std::string above = root;
    while (above.size() > 1) {
        const auto slash = above.find_last_of('/');
        above = slash == 0 ? "/" : above.substr(0, slash);
        struct stat st = {};
        if (::stat(above.c_str(), &st) != 0)
            break;
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX);
        if (st.st_uid != 0 || othersWrite)
            r.note("the folder " + above + " above it can be changed by other accounts than root");
    }
    return r.problems();
}

} // namespace mis::platform
