#include "shared/backup/JobScript.h"

#include "platform/JobScriptDialect.h"

namespace mis::backup {

std::string JobScript::compose(Kind kind, const std::string& program, const std::vector<Word>& words,
                               Redirect redirect, const std::string& redirectPath, bool echoOk) {
    const platform::JobScriptDialect& dialect = platform::jobScriptDialect(kind);
    std::string line = dialect.quote(program);
    for (const Word& w : words) {
        line += ' ';
        line += w.prefix;
        if (w.quoted)
            line += dialect.quote(w.value);
        else
            line += w.value;
    }
    if (redirect == Redirect::StdoutTo)
        line += " >" + dialect.quote(redirectPath);
    else if (redirect == Redirect::StdinFrom)
        line += " <" + dialect.quote(redirectPath);
    return dialect.jobText(line, echoOk);
}

} // namespace mis::backup
