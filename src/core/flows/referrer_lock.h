#pragma once
// The one-time referrer lock.
#include <optional>
#include <string>
#include <string_view>

#include "core/flows/flow_env.h"
#include "core/solana/pubkey.h"

namespace velk {

// The failure of a transaction whose fee payer was never funded.
bool _is_unfunded_preflight_error(std::optional<std::string_view> text);
// The program's refusal of a second referrer: "Custom(6004)", "Error Number:
// 6004" or "ReferrerAlreadySet" (not any "6004": compute-unit figures hold it).
bool is_referrer_already_set_error(std::string_view text);

// Why `referrer` cannot be locked by `wallet` before asking the chain, or
// nothing: "Referrer cannot be your own address", "Referrer cannot be the
// empty address".
std::optional<std::string> referrer_refusal(const Pubkey& referrer, const Pubkey& wallet);

// Sends set_referrer (after the priority fee instructions) and reads the
// referrer state again; sorts failures into already set, unfunded fee payer
// (the funding dialog for the connected wallet) and others. A referrer that
// is a token account is refused with UiEvent::InvalidReferrer. Ends with
// UiEvent::LockRestore whatever happened.
Awaitable<void> _lock_referrer_onchain(FlowEnv env, Pubkey referrer);

}  // namespace velk
