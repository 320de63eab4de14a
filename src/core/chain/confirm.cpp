#include "core/chain/confirm.h"

#include <exception>
#include <optional>

#include "core/crypto/base58.h"

namespace velk {
namespace {

// Ends a failed step quietly unless the failure is the task's cancellation,
// which must reach the task (a time limit around us relies on it).
void rethrow_if_cancelled(const std::exception_ptr& e) {
  if (is_cancellation(e)) std::rethrow_exception(e);
}

// A signature is 64 raw bytes. Text with a foreign character makes base58_decode throw, which
// counts as not parsing.
bool parses_as_signature(const std::string& text) {
  try {
    return base58_decode(text).size() == 64;
  } catch (const Error&) {
    return false;
  }
}

bool expired(std::uint64_t height, std::uint64_t last_valid_block_height) {
  return past_last_valid_height(height, last_valid_block_height);
}

}  // namespace

bool past_last_valid_height(std::uint64_t height, std::uint64_t last_valid_block_height) {
  return height != 0 && last_valid_block_height != 0 && height > last_valid_block_height;
}

Awaitable<bool> _confirm_sig_quick(RpcClient& client, std::string signature, std::uint64_t last_valid_block_height,
                                   ConfirmTiming timing, ConfirmWatch* watch) {
  ConfirmWatch unwatched;
  ConfirmWatch& seen = watch ? *watch : unwatched;
  // Stage 1: status polls.
  if (parses_as_signature(signature)) {
    for (int poll = 0; poll < timing.status_polls; ++poll) {
      std::optional<bool> verdict;
      try {
        auto status = co_await client.get_signature_status(signature);
        if (status) {
          seen.recorded = true;
          verdict = status->succeeded();
        } else {
          const auto height = co_await client.get_block_height();
          seen.block_height = height;
          if (expired(height, last_valid_block_height)) verdict = false;
        }
      } catch (...) {
        rethrow_if_cancelled(std::current_exception());
      }
      if (verdict) co_return *verdict;
      co_await sleep_for(timing.status_interval);
    }
  }

  // Stage 2: the client's own confirmation wait.
  try {
    auto status = co_await client.confirm_transaction(signature, timing.client_wait, last_valid_block_height);
    seen.recorded = true;
    if (status.succeeded()) co_return true;
  } catch (...) {
    rethrow_if_cancelled(std::current_exception());
  }

  // Stage 3: transaction lookups.
  for (int poll = 0; poll < timing.lookup_polls; ++poll) {
    std::optional<bool> verdict;
    try {
      auto tx = co_await client.get_transaction(signature);
      if (tx) {
        seen.recorded = true;
        verdict = tx->succeeded();
      } else {
        const auto height = co_await client.get_block_height();
        seen.block_height = height;
        if (expired(height, last_valid_block_height)) verdict = false;
      }
    } catch (...) {
      rethrow_if_cancelled(std::current_exception());
    }
    if (verdict) co_return *verdict;
    co_await sleep_for(timing.lookup_interval);
  }
  co_return false;
}

Awaitable<bool> _wait_for_account(RpcClient& client, Pubkey address, SteadyDuration limit, SteadyDuration interval) {
  // The steady clock keeps the limit unaffected by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < limit) {
    bool present = false;
    try {
      const auto info = co_await client.get_account_info(address);
      present = info.has_value();
    } catch (...) {
      rethrow_if_cancelled(std::current_exception());
    }
    if (present) co_return true;
    co_await sleep_for(interval);
  }
  co_return false;
}

}  // namespace velk
