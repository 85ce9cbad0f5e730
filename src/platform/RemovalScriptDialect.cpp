#include "platform/RemovalScriptDialect.h"

#include "platform/JobScriptDialect.h"

namespace mis::platform {
namespace {

std::string quote(ScriptKind kind, const std::string& word) {
    return jobScriptDialect(kind).quote(word);
}

std::string withoutFinalSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

class ShellRemovalDialect : public RemovalScriptDialect {
  public:
    ScriptKind kind() const override { return ScriptKind::PosixShell; }
    const char* extension() const override { return ".sh"; }
    const char* header() const override { return "#!/bin/sh\n"; }
    const char* lineEnd() const override { return "\n"; }
    char separator() const override { return '/'; }
    const char* shortcutExtension() const override { return ".desktop"; }
    bool gbkText() const override { return false; }

    std::string run(const std::string& program, const std::string& arguments) const override {
        return quote(kind(), program) + " " + arguments;
    }
    std::string removeTree(const std::string& folder) const override {
        return "rm -rf --one-file-system -- " + quote(kind(), withoutFinalSeparator(folder));
    }
    std::string removeFolder(const std::string& folder) const override {
        return "rm -rf -- " + quote(kind(), folder);
    }
    std::string removeFile(const std::string& file) const override {
        return "rm -f -- " + quote(kind(), file);
    }
    std::string waitForRelease(const std::string&, int) const override { return {}; }
};

// The command interpreter's own commands (rd, DEL) read "/" as the start of a switch: every path
// goes in with backslashes, whichever separator the caller's file API gave it.
std::string withBackslashes(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class BatchRemovalDialect : public RemovalScriptDialect {
  public:
    ScriptKind kind() const override { return ScriptKind::Batch; }
    const char* extension() const override { return ".bat"; }
    const char* header() const override { return ""; }
    const char* lineEnd() const override { return "\r\n"; }
    char separator() const override { return '\\'; }
    const char* shortcutExtension() const override { return ".LNK"; }
    bool gbkText() const override { return true; }

    std::string run(const std::string& program, const std::string& arguments) const override {
        return quote(kind(), withBackslashes(program)) + " " + arguments;
    }
    std::string removeTree(const std::string& folder) const override { return removeFolder(folder); }
    std::string removeFolder(const std::string& folder) const override {
        return "rd /S /Q " + quote(kind(), withBackslashes(folder));
    }
    std::string removeFile(const std::string& file) const override {
        return "DEL " + quote(kind(), withBackslashes(file));
    }
    // Windows refuses to delete a program that runs, and the uninstaller's folder would stay.
    // Once a second (ping waits a second between its two echoes), at most seconds times.
    std::string waitForRelease(const std::string& file, int seconds) const override {
        const std::string f = quote(kind(), withBackslashes(file));
        return "set /a MIS_WAIT=0\r\n"
               ":MIS_WAIT\r\n"
               "if exist " +
               f + " del " + f +
               " >nul 2>nul\r\n"
               "if not exist " +
               f +
               " goto MIS_GONE\r\n"
               "set /a MIS_WAIT+=1\r\n"
               "if %MIS_WAIT% GEQ " +
               std::to_string(seconds) +
               " goto MIS_GONE\r\n"
               "ping -n 2 127.0.0.1 >nul\r\n"
               "goto MIS_WAIT\r\n"
               ":MIS_GONE\r\n";
    }
};

} // namespace

const RemovalScriptDialect& removalScriptDialect(ScriptKind kind) {
    static const ShellRemovalDialect shell;
    static const BatchRemovalDialect batch;
    if (kind == ScriptKind::Batch)
        return batch;
    return shell;
}

} // namespace mis::platform
