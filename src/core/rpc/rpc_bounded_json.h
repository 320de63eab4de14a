#pragma once
// Reading a JSON-RPC reply with a memory budget and a deadline. A full
// document of a large reply costs many times its text (a 60 MB listing of
// accounts took about 1 GB), so the reader counts what the values it builds
// take and gives up past the budget; the elements of a listing can be handed
// out one at a time instead of kept. It checks the call's deadline as it goes,
// so a long parse is part of the call's time limit.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::rpc {

struct ParseLimits {
  // What the built values may take, in bytes (estimated as the JSON library
  // lays them out, allocator overhead included).
  std::size_t memory_budget = 0;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::string timeout_text;  // the TimeoutError's text when the deadline passes
  std::size_t max_depth = 64;
};

// The budget a reply of `text_bytes` is read with: the values may take 2.5
// times the text, so text and values stay within four times it; small replies
// get a floor (1 MiB), since a short text's values take more than that.
std::size_t reply_memory_budget(std::size_t text_bytes);

// Each element of the reply's result list (`result` itself or `result.value`),
// handed over as soon as it is read; it is not kept in the document.
using ElementSink = std::function<void(nlohmann::json&&)>;

// Parses `text`. With `list_sink`, the elements of the result list go to it
// and the list stays empty in the document. Throws RpcTransportError
// "Malformed JSON-RPC reply to {method}: ..." for text that is not JSON,
// "JSON-RPC reply nested too deeply" past max_depth, "JSON-RPC reply to
// {method} too large: ..." past the budget; TimeoutError(timeout_text) past
// the deadline; a failure of the sink as it is.
nlohmann::json parse_bounded(std::string_view text, const ParseLimits& limits, const std::string& method,
                             const ElementSink* list_sink = nullptr);

}  // namespace velk::rpc
