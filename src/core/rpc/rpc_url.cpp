/*
 * Cuts the URL from left to right using views into the caller's string and copies out the pieces
 * the Endpoint keeps. The scheme sets the default port, the authority yields host and port, and
 * the remainder becomes the request target. Each refusal throws, so a caller never receives a
 * half-filled Endpoint.
 */
#include "core/rpc/rpc_url.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/util/error.h"

namespace asio = boost::asio;

namespace velk::rpc {

Endpoint parse_url(const std::string& url) {
  auto fail = [&](const std::string& why) { return UrlError(url, why); };
  Endpoint e;
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest(url);
  if (lower.rfind("https://", 0) == 0) {
    e.tls = true;
    rest.remove_prefix(8);
  } else if (lower.rfind("http://", 0) == 0) {
    rest.remove_prefix(7);
  } else {
    throw fail("only http:// and https:// are supported");
  }
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (authority.find('@') != std::string_view::npos) throw fail("user information is not supported");
  std::string_view port;
  // An IPv6 address contains colons itself, so the port is looked for only after the closing
  // bracket.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) throw fail("unterminated IPv6 address");
    e.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw fail("bad port");
      port = after.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (e.host.empty()) throw fail("no host");
  for (char c : e.host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\') throw fail("bad host");
  if (!port.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so the end check refuses "80a". Writing the number
    // back turns "0080" into "80", which lets the default-port comparison below work on strings.
    if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) throw fail("bad port");
    e.port = std::to_string(value);
  } else {
    e.port = e.tls ? "443" : "80";
  }
  e.target = tail.empty() ? "/" : std::string(tail);
  if (e.target.front() == '?') e.target.insert(e.target.begin(), '/');
  for (char c : e.target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) throw fail("bad path");
  boost::system::error_code ec;
  asio::ip::make_address(e.host, ec);
  e.host_is_ip = !ec;
  const bool v6 = e.host.find(':') != std::string::npos;
  e.host_header = v6 ? "[" + e.host + "]" : e.host;
  if (e.port != (e.tls ? "443" : "80")) e.host_header += ":" + e.port;
  return e;
}

}  // namespace velk::rpc
