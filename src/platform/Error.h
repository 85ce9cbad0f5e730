#pragma once
#include <stdexcept>

namespace mis::platform {

// What the platform layer raises when the system refuses: the step that failed and the
// system's reason. It sits below the core library, so it is a type of its own; callers that
// take failures from both layers catch std::runtime_error, which both derive from.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace mis::platform
