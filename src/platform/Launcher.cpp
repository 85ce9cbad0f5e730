#include "platform/Launcher.h"

namespace mis::platform {

std::string RunResult::describe() const {
    switch (outcome) {
    case Outcome::NotStarted:
        return "not started";
    case Outcome::TimedOut:
        return "no end within the time allowed";
    case Outcome::Crashed:
        return "ended abnormally";
    case Outcome::Finished:
        break;
    }
    return "exit status " + std::to_string(exitCode);
}

} // namespace mis::platform
