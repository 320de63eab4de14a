#include "core/async/failure.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace velk {

bool is_cancellation(const std::exception& e) noexcept {
  if (auto* se = dynamic_cast<const boost::system::system_error*>(&e))
    return se->code() == boost::asio::error::operation_aborted;
  return false;
}

bool is_cancellation(const std::exception_ptr& e) noexcept {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return is_cancellation(ex);
  } catch (...) {
    return false;
  }
}

std::string error_text(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace velk
