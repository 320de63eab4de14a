#pragma once
// The node list of VELK_RPC_URL, the settings file and --rpc: one URL, or
// several separated by commas, tried in that order.
#include <string>
#include <vector>

namespace velk::rpc {

// The URLs of a node list. A text without a comma is one URL, checked as
// such (UrlError "Invalid RPC URL '{url}': {why}"). With commas, blanks
// around each entry are trimmed and each entry is checked; a bad, empty or
// repeated entry throws Error "Invalid RPC URL list: entry {n} of {count}: {why}",
// naming the entry by its place only: a URL's path or query may hold a key.
std::vector<std::string> split_node_list(const std::string& text);

// The entries as one text, comma-separated.
std::string join_node_list(const std::vector<std::string>& urls);

// What a log line may say of a node: its host, and its port when it is not
// the scheme's default. Never the path or the query. "" for a URL that does
// not parse.
std::string node_label(const std::string& url);

}  // namespace velk::rpc
