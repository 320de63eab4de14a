#pragma once
#include <stdexcept>
#include <string>

namespace velk {

// The one failure type of the core. Its what() is the failure's own text,
// which callers put into log lines and message boxes unchanged.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velk
