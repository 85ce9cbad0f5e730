#include "platform/JobScriptDialect.h"

namespace mis::platform {
namespace {

class ShellJobDialect : public JobScriptDialect {
  public:
    ScriptKind kind() const override { return ScriptKind::PosixShell; }
    const char* lineEnd() const override { return "\n"; }
    bool gbkText() const override { return false; }

    // In single quotes, each ' written as '\'' (POSIX.1 XCU 2.2.2/2.2.3), so no character of
    // the word is special.
    std::string quote(const std::string& word) const override {
        std::string out = "'";
        for (char c : word) {
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        out += '\'';
        return out;
    }

    // The final echo runs only after success, so the job's exit status is the client's.
    std::string jobText(const std::string& commandLine, bool echoOk) const override {
        std::string text = "#!/bin/sh\n" + commandLine;
        if (echoOk)
            text += " && echo OK";
        return text + "\n";
    }
};

class BatchJobDialect : public JobScriptDialect {
  public:
    ScriptKind kind() const override { return ScriptKind::Batch; }
    const char* lineEnd() const override { return "\r\n"; }
    bool gbkText() const override { return true; }

    // In double quotes with % doubled (names of files cannot hold a double quote; an address
    // with one is refused by the caller).
    std::string quote(const std::string& word) const override {
        std::string out = "\"";
        for (char c : word) {
            if (c == '%')
                out += "%%";
            else
                out += c;
        }
        out += '"';
        return out;
    }

    std::string jobText(const std::string& commandLine, bool echoOk) const override {
        std::string text = "@echo off\r\n" + commandLine + "\r\n";
        text += "if errorlevel 1 exit /b %errorlevel%\r\n";
        if (echoOk)
            text += "echo OK\r\n";
        return text;
    }
};

} // namespace

const JobScriptDialect& jobScriptDialect(ScriptKind kind) {
    static const ShellJobDialect shell;
    static const BatchJobDialect batch;
    if (kind == ScriptKind::Batch)
        return batch;
    return shell;
}

} // namespace mis::platform
