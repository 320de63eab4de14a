#pragma once
// Telling a cancellation from a real failure, and the text of a captured one.
#include <exception>
#include <string>

namespace velk {

// True for the failure that a cancelled task ends with (Asio's operation_aborted).
bool is_cancellation(const std::exception_ptr& e) noexcept;
bool is_cancellation(const std::exception& e) noexcept;
// The text of a captured failure ("Unknown error" for non-standard exceptions).
std::string error_text(const std::exception_ptr& e);

}  // namespace velk
