#pragma once
// Registration with the mining program and the wallet's referrer status.
#include <memory>
#include <optional>

#include "core/anchor/program.h"
#include "core/flows/flow_env.h"

namespace velk {

// Loads the program client over the session's RPC client (the client stays
// alive with it) and records PROGRAM_ID and program. Throws Error as
// load_program does.
std::shared_ptr<AnchorProgram> load_program_for(const FlowEnv& env, const ChainSession& session);

// Registers the wallet when its MinerData is missing. Only the existence
// check fails the caller; a failed registration is logged and returns.
Awaitable<void> _ensure_registered(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                   std::shared_ptr<AnchorProgram> program);

// Reads the wallet's referrer into the referrer state and posts the display;
// never fails. A missing MinerData clears the state and re-checks after a
// pause, again and again; any other failure keeps what is known and, when
// `recheck` is true, re-checks once.
Awaitable<void> _refresh_referrer_status(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                         std::shared_ptr<AnchorProgram> program, bool recheck = true);

// Waits ref_retry_delay, then _refresh_referrer_status; failures are dropped.
Awaitable<void> _delayed_ref_status_retry(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                          std::shared_ptr<AnchorProgram> program, bool recheck = true);

// An optional address as the program client decodes it: null or an empty
// option record -> none; an address (base58 text of 32 bytes) -> none for
// the all-zero key, else the address; 32 bytes (a JSON binary or an array of
// byte values) -> likewise; bytes of another length -> Error; an option
// record {"some": v} -> the result for v; anything else (other text,
// numbers, records) -> none.
std::optional<Pubkey> _as_pubkey_or_none(const ojson& value);

}  // namespace velk
