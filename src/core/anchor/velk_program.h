#pragma once
// The VELK mining program: loading its description, its fixed addresses, and typed views
// of its State and MinerData accounts.
#include <filesystem>
#include <memory>
#include <cstdint>
#include <optional>

#include "core/anchor/borsh.h"
#include "core/anchor/program.h"
#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

struct LoadedProgram {
  Pubkey program_id;
  std::shared_ptr<AnchorProgram> program;
};

// Reads the file, normalizes it with _fix_idl_dict, decodes the program id and builds a new
// client on every call (nothing is cached). Throws Error on every failure (unreadable file,
// bad JSON, missing or bad id, a description the client rejects). `program_id_out`, when
// given, receives the id as soon as it is decoded, before the client is built.
LoadedProgram load_program(const std::filesystem::path& idl_path, std::shared_ptr<AccountSource> source,
                           Pubkey* program_id_out = nullptr);

Pubkey get_state_pda(const Pubkey& program_id);                             // seed "state"
Pubkey get_distributor_pda(const Pubkey& program_id);                       // seed "distributor"
Pubkey get_miner_data_pda(const Pubkey& program_id, const Pubkey& wallet);  // "miner_data", wallet

// A decoded State account. Fields the account lacks read as 0 / false; challenge_number
// is required (Error otherwise).
struct VelkState {
  Bytes challenge_number;
  u128 difficulty_high = 0;
  std::uint64_t block_count = 0;
  u128 reward_fp = 0;
  std::uint64_t era = 0;
  bool mining_finished = false;
};
VelkState velk_state_from_json(const ojson& state);

// The `referrer` of a decoded MinerData: nullopt when absent, null, or the all-zero key.
// Throws Error for a value that is no address.
std::optional<Pubkey> miner_data_referrer(const ojson& miner_data);

}  // namespace velk
