#include "core/chain/rebroadcast.h"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/solana/base64.h"
#include "core/util/error.h"
#include "core/util/log_sink.h"

namespace velk {
namespace asio = boost::asio;

namespace {

struct Resends {
  int sends = 1;
  bool done = false;  // nothing more to send: recorded or expired
};

bool names_blockhash_expiry(const std::string& text) {
  return text.find("BlockhashNotFound") != std::string::npos || text.find("Blockhash not found") != std::string::npos;
}

// Outside the coroutine: GCC 12 cannot keep braced lists in a coroutine frame.
nlohmann::json resend_params(const std::string& wire_b64) {
  nlohmann::json options = nlohmann::json::object();
  options["encoding"] = "base64";
  options["skipPreflight"] = true;
  options["maxRetries"] = 0;
  nlohmann::json params = nlohmann::json::array();
  params.push_back(wire_b64);
  params.push_back(std::move(options));
  return params;
}

// Re-sends until the confirmation beside it has seen a status or the
// expiry, then waits to be cancelled: the confirmation's end ends the pair.
Awaitable<void> resend_loop(ChainContext ctx, std::string wire_b64, std::string signature,
                            std::uint64_t last_valid, const ConfirmWatch& watch, RebroadcastTiming timing,
                            Resends& out) {
  const nlohmann::json params = resend_params(wire_b64);
  while (!out.done) {
    co_await sleep_for(timing.every);
    if (watch.recorded || past_last_valid_height(watch.block_height, last_valid)) break;
    std::exception_ptr failure;
    try {
      ++out.sends;
      (void)co_await ctx.client.call("sendTransaction", params);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    if (is_cancellation(failure)) std::rethrow_exception(failure);
    const std::string text = error_text(failure);
    log_to(ctx.log, "DEBUG: re-send of " + signature + " failed: " + text, "DEBUG");
    // Landed already, or can never land: more copies would only load the node.
    bool final = false;
    try {
      std::rethrow_exception(failure);
    } catch (const RpcError& e) {
      final = says_already_processed(e) || names_blockhash_expiry(text);
    } catch (...) {
    }
    if (final) break;
  }
  out.done = true;
  for (;;) co_await sleep_for(std::chrono::hours(1));
}

}  // namespace

Awaitable<Landing> confirm_rebroadcasting(ChainContext ctx, Bytes wire, std::string signature,
                                          std::uint64_t last_valid_block_height, ConfirmTiming timing,
                                          RebroadcastTiming rebroadcast) {
  ConfirmWatch watch;
  Resends resends;
  auto ex = co_await asio::this_coro::executor;
  auto [order, confirm_error, confirmed, resend_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, _confirm_sig_quick(ctx.client, signature, last_valid_block_height, timing, &watch),
                         asio::deferred),
          asio::co_spawn(ex,
                         resend_loop(ctx, base64_encode(wire), signature, last_valid_block_height, watch, rebroadcast,
                                     resends),
                         asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // Either fails only when this task is cancelled; the loop ends only so.
  if (confirm_error) std::rethrow_exception(confirm_error);
  if (order[0] == 1 && resend_error) std::rethrow_exception(resend_error);

  Landing landing;
  landing.confirmed = confirmed;
  landing.landed = confirmed || watch.recorded;
  landing.sends = resends.sends;
  if (!landing.landed) {
    std::uint64_t height = watch.block_height;
    if (!past_last_valid_height(height, last_valid_block_height)) {
      try {
        height = co_await ctx.client.get_block_height();
      } catch (...) {
        if (is_cancellation(std::current_exception())) throw;
      }
    }
    landing.expired = past_last_valid_height(height, last_valid_block_height);
  }
  log_to(ctx.log, "DEBUG: sends of " + signature + ": " + std::to_string(landing.sends), "DEBUG");
  co_return landing;
}

}  // namespace velk
