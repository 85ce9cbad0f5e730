#include "shared/backup/JobScript.h"

namespace mis::backup {

std::string JobScript::shellQuote(const std::string& word) {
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

std::string JobScript::batchQuote(const std::string& word) {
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

std::string JobScript::compose(Kind kind, const std::string& program, const std::vector<Word>& words,
                               Redirect redirect, const std::string& redirectPath, bool echoOk) {
    const bool shell = kind == Kind::PosixShell;
    auto quote = [shell](const std::string& w) { return shell ? shellQuote(w) : batchQuote(w); };
    const std::string eol = shell ? "\n" : "\r\n";

    std::string line = quote(program);
    for (const Word& w : words) {
        line += ' ';
        line += w.prefix;
        if (w.quoted)
            line += quote(w.value);
        else
            line += w.value;
    }
    if (redirect == Redirect::StdoutTo)
        line += " >" + quote(redirectPath);
    else if (redirect == Redirect::StdinFrom)
        line += " <" + quote(redirectPath);

    std::string text;
    if (shell) {
        // The job's exit status is the client's: the final echo runs only after success.
        text = "#!/bin/sh" + eol + line;
        if (echoOk)
            text += " && echo OK";
        text += eol;
    } else {
        text = "@echo off" + eol + line + eol;
        text += "if errorlevel 1 exit /b %errorlevel%" + eol;
        if (echoOk)
            text += "echo OK" + eol;
    }
    return text;
}

} // namespace mis::backup
