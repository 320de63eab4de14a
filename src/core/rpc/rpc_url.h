#pragma once
// Where an RPC URL points: scheme, host, port and the request target.
#include <string>

namespace velk::rpc {

struct Endpoint {
  bool tls = false;
  std::string host;         // without brackets
  std::string port;         // digits
  std::string target;       // path and query
  std::string host_header;  // host[:port] as sent
  bool host_is_ip = false;
};

// Accepts http:// and https:// URLs only; throws Error
// "Invalid RPC URL '{url}': {why}" otherwise.
Endpoint parse_url(const std::string& url);

}  // namespace velk::rpc
