#pragma once
#include <stdexcept>
#include <string>

namespace mis {

// Failures are exceptions; a handler catches those it expects around the step that may fail.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace mis
