#pragma once
// Where an RPC URL points: scheme, host, port and the request target.
#include <string>

#include "core/util/error.h"

namespace velk::rpc {

struct Endpoint {
  bool tls = false;
  std::string host;         // without brackets
  std::string port;         // digits
  std::string target;       // path and query
  std::string host_header;  // host[:port] as sent
  bool host_is_ip = false;
};

// A refused URL; why() is the reason without the URL.
class UrlError : public Error {
 public:
  UrlError(const std::string& url, std::string why)
      : Error("Invalid RPC URL '" + url + "': " + why), why_(std::move(why)) {}
  const std::string& why() const noexcept { return why_; }

 private:
  std::string why_;
};

// Accepts http:// and https:// URLs only; throws UrlError
// "Invalid RPC URL '{url}': {why}" otherwise.
Endpoint parse_url(const std::string& url);

}  // namespace velk::rpc
