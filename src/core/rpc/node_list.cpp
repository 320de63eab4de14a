/*
 * Splits the comma-separated node list into URLs, checks each by parsing it, joins entries back
 * into one text and gives a label fit for logs. Splitting happens in full before checking, so that
 * an error can give both the entry's place and the total. Repeats are found by comparing a
 * normalised key built from the parsed parts, not the texts as written.
 */
#include "core/rpc/node_list.h"

#include <cctype>
#include <string_view>

#include "core/rpc/rpc_url.h"
#include "core/util/error.h"

namespace velk::rpc {

namespace {

// The result is a view into the caller's characters and must not outlive them. The casts matter:
// std::isspace is undefined for a negative char.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// What identifies a node: the same scheme, host, port and target twice is one node.
// Host names are case-blind; paths are not.
std::string node_key(const Endpoint& e) {
  // A TLS endpoint with host "Node", port 443 and target "/x" becomes "s:node:443/x".
  std::string host;
  for (char c : e.host) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (e.tls ? "s:" : "p:") + host + ":" + e.port + e.target;
}

}  // namespace

std::vector<std::string> split_node_list(const std::string& text) {
  // The parse is for its exception alone; the text comes back as given, untrimmed.
  if (text.find(',') == std::string::npos) {
    (void)parse_url(text);
    return {text};
  }
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    entries.emplace_back(trimmed(std::string_view(text).substr(start, end - start)));
    // A trailing comma still yields an entry: "a," gives "a" and "", refused later as entry 2 of
    // 2.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string count = std::to_string(entries.size());
  auto fail = [&](std::size_t i, const std::string& why) {
    return Error("Invalid RPC URL list: entry " + std::to_string(i + 1) + " of " + count + ": " + why);
  };
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].empty()) throw fail(i, "empty");
    try {
      keys.push_back(node_key(parse_url(entries[i])));
    } catch (const UrlError& e) {
      // Passes on the reason alone, since the UrlError's full message quotes the URL.
      throw fail(i, e.why());
    }
    for (std::size_t j = 0; j < i; ++j)
      if (keys[j] == keys[i]) throw fail(i, "the same node as entry " + std::to_string(j + 1));
  }
  return entries;
}

std::string join_node_list(const std::vector<std::string>& urls) {
  std::string out;
  for (const auto& u : urls) {
    if (!out.empty()) out += ",";
    out += u;
  }
  return out;
}

std::string node_label(const std::string& url) {
  try {
    return parse_url(url).host_header;
  } catch (const Error&) {
    return "";
  }
}

}  // namespace velk::rpc
