#pragma once
#include "platform/ScriptKind.h"

#include <string>

namespace mis::platform {

// What the removal script is written in: a script that deletes a folder tree, a folder and
// files after the program that wrote it has ended. Each method gives one line without its end;
// paths may come with either separator (the batch form writes backslashes).
class RemovalScriptDialect {
  public:
    virtual ~RemovalScriptDialect() = default;

    virtual ScriptKind kind() const = 0;
    virtual const char* extension() const = 0; // of the script file: ".sh", ".bat"
    virtual const char* header() const = 0;    // its first lines, with their ends ("" for none)
    virtual const char* lineEnd() const = 0;
    virtual char separator() const = 0;                // between folder and name in a path
    virtual const char* shortcutExtension() const = 0; // ".desktop", ".LNK"
    // True when the texts of the script are GBK (the command interpreter's code page), false
    // for UTF-8.
    virtual bool gbkText() const = 0;

    // program with arguments that are written as they are (they need no quoting).
    virtual std::string run(const std::string& program, const std::string& arguments) const = 0;
    // The installation folder and everything in it; the shell form stays on the folder's own
    // file system and never follows links.
    virtual std::string removeTree(const std::string& folder) const = 0;
    virtual std::string removeFolder(const std::string& folder) const = 0;
    virtual std::string removeFile(const std::string& file) const = 0;
    // Lines (each with its end) that wait until file can be deleted, and delete it, for at most
    // seconds: the program that wrote the script holds it open until it ends (see
    // holdUntilExit). Empty where the system lets a running program's files be deleted.
    virtual std::string waitForRelease(const std::string& file, int seconds) const = 0;
};

const RemovalScriptDialect& removalScriptDialect(ScriptKind kind);

// The dialect of the scripts this system runs.
inline const RemovalScriptDialect& systemRemovalScriptDialect() {
    return removalScriptDialect(systemScriptKind());
}

} // namespace mis::platform
