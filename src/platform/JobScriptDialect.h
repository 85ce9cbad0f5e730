#pragma once
#include "platform/ScriptKind.h"

#include <string>

namespace mis::platform {

// What a job file of one command is written in: the words of its command quoted for the
// interpreter, its first lines, how the command's exit status becomes the job's, its line ends.
class JobScriptDialect {
  public:
    virtual ~JobScriptDialect() = default;

    virtual ScriptKind kind() const = 0;
    // "\n" for the shell, "\r\n" for batch files.
    virtual const char* lineEnd() const = 0;
    // Batch files are read by the command interpreter in the system's code page (GBK on the
    // target systems); shell scripts are UTF-8 like the rest of the system.
    virtual bool gbkText() const = 0;
    // A word in which no character is special to the interpreter.
    virtual std::string quote(const std::string& word) const = 0;
    // The whole file for one command line (its words quoted already): the job's exit status is
    // the command's, and with echoOk a final "OK" line is printed only after its success.
    virtual std::string jobText(const std::string& commandLine, bool echoOk) const = 0;
};

const JobScriptDialect& jobScriptDialect(ScriptKind kind);

// The dialect of the job files this system runs.
inline const JobScriptDialect& systemJobScriptDialect() {
    return jobScriptDialect(systemScriptKind());
}

} // namespace mis::platform
