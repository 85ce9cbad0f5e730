#include "install/CommandFailure.h"

namespace mis::install {
namespace {

using Outcome = platform::RunResult::Outcome;

std::string endText(const platform::RunResult& r) {
    switch (r.outcome) {
    case Outcome::NotStarted:
        return "无法启动";
    case Outcome::TimedOut:
        return "在限定的时间内没有结束，已被终止";
    case Outcome::Crashed:
        return "异常终止";
    case Outcome::Finished:
        break;
    }
    return "失败，退出码 " + std::to_string(r.exitCode);
}

// The tail of a program's output: a message box has room for a few lines, and the reason
// for a failure is what a program prints last.
std::string lastLines(const std::string& output, int count) {
    std::string out = output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    size_t from = out.size();
    for (int n = 0; n < count && from != std::string::npos && from > 0; ++n)
        from = out.rfind('\n', from - 1);
    return from == std::string::npos ? out : out.substr(from + 1);
}

} // namespace

std::string commandFailureText(const std::string& command, const platform::RunResult& result) {
    std::string text = "命令 " + command + " " + endText(result) + "。";
    const std::string said = lastLines(result.output, 3);
    if (!said.empty())
        text += "\r程序输出：" + said;
    return text;
}

} // namespace mis::install
