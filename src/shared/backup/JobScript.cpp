#include "shared/backup/JobScript.h"

#include "platform/JobScriptDialect.h"
#include "shared/Gbk.h"

#include <stdexcept>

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
    std::string text = dialect.jobText(line, echoOk);
    if (!dialect.gbkText())
        return text;
    // A path the code page cannot hold would reach the interpreter with '?' in it: refused.
    std::string gbk;
    if (!utf8ToGbkStrict(text, gbk))
        throw std::runtime_error("作业文件中有系统代码页（GBK）不能表示的字符：" + redirectPath);
    return gbk;
}

} // namespace mis::backup
