/*
 * Ties the general Anchor client to one mining program. load_program goes from a file to a ready
 * client: read, normalize, decode the id, build. The address functions compute account addresses
 * from fixed seeds and the program id, and the last two functions turn the JSON that
 * decode_account yields into typed values, throwing Error on a wrong type instead of converting
 * it.
 */
#include "core/anchor/velk_program.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/anchor/idl.h"
#include "core/solana/pda.h"
#include "core/util/error.h"

namespace velk {
namespace {

std::string read_file(const std::filesystem::path& path) {
  // Binary mode hands the bytes to the parser unchanged. An empty file comes back as empty text,
  // which _fix_idl_dict then rejects as invalid JSON.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Cannot open IDL file " + path.string() + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw Error("Cannot read IDL file " + path.string());
  return ss.str();
}

std::uint64_t to_u64(const ojson& v, const char* field) {
  u128 x = json_to_u128(v);
  // The test precedes the cast, which would keep just the low 64 bits: 2^64 would read as 0.
  if (x > std::numeric_limits<std::uint64_t>::max())
    throw Error(std::string("State field ") + field + " exceeds 64 bits");
  return static_cast<std::uint64_t>(x);
}

}  // namespace

LoadedProgram load_program(const std::filesystem::path& idl_path, std::shared_ptr<AccountSource> source,
                           Pubkey* program_id_out) {
  const std::string text = read_file(idl_path);
  FixedIdl fixed = _fix_idl_dict(text);
  // from_idl_text takes text, so the normalized document is written out here and parsed again
  // there.
  const std::string normalized = fixed.idl.dump();
  LoadedProgram out;
  try {
    out.program_id = Pubkey::from_base58(fixed.program_id);
  } catch (const Error& e) {
    throw Error("Invalid program ID in IDL \"" + fixed.program_id + "\": " + e.what());
  }
  if (program_id_out) *program_id_out = out.program_id;
  out.program = AnchorProgram::from_idl_text(normalized, out.program_id, std::move(source));
  return out;
}

Pubkey get_state_pda(const Pubkey& program_id) {
  return find_program_address({as_bytes("state")}, program_id).first;
}

Pubkey get_distributor_pda(const Pubkey& program_id) {
  return find_program_address({as_bytes("distributor")}, program_id).first;
}

// The wallet is one of the seeds, which gives each wallet its own address; changing the order of
// the seeds would change the result.
Pubkey get_miner_data_pda(const Pubkey& program_id, const Pubkey& wallet) {
  return find_program_address({as_bytes("miner_data"), wallet.view()}, program_id).first;
}

VelkState velk_state_from_json(const ojson& state) {
  if (!state.is_object()) throw Error("State account did not decode to a record");
  VelkState s;
  auto ch = state.find("challenge_number");
  if (ch == state.end() || ch->is_null()) throw Error("State account has no challenge_number");
  if (!ch->is_array()) throw Error("State challenge_number is not a byte array");
  for (const auto& b : *ch) {
    // The range is tested before narrowing: 255 is kept, while -1 and 256, which would wrap to 0,
    // are refused.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      throw Error("State challenge_number is not a byte array");
    s.challenge_number.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  // A null pointer stands for an absent or null member, and the field then keeps its default.
  // Otherwise the pointer refers into state, without a copy.
  auto num = [&](const char* field) -> const ojson* {
    auto it = state.find(field);
    return it == state.end() || it->is_null() ? nullptr : &*it;
  };
  if (auto v = num("difficulty_high")) s.difficulty_high = json_to_u128(*v);
  if (auto v = num("block_count")) s.block_count = to_u64(*v, "block_count");
  if (auto v = num("reward_fp")) s.reward_fp = json_to_u128(*v);
  if (auto v = num("era")) s.era = to_u64(*v, "era");
  if (auto v = num("mining_finished")) {
    if (!v->is_boolean()) throw Error("State mining_finished is not a boolean");
    s.mining_finished = v->get<bool>();
  }
  return s;
}

std::optional<Pubkey> miner_data_referrer(const ojson& miner_data) {
  if (!miner_data.is_object()) throw Error("MinerData account did not decode to a record");
  auto it = miner_data.find("referrer");
  if (it == miner_data.end() || it->is_null()) return std::nullopt;
  Pubkey k;
  // The key may come as base58 text or as an array of byte values, each held to 0 to 255 before it
  // is narrowed.
  if (it->is_string()) {
    k = Pubkey::from_base58(it->get<std::string>());
  } else if (it->is_array()) {
    Bytes b;
    for (const auto& x : *it) {
      if (!x.is_number_integer() || x.get<std::int64_t>() < 0 || x.get<std::int64_t>() > 255)
        throw Error("MinerData referrer is not an address");
      b.push_back(static_cast<std::uint8_t>(x.get<std::int64_t>()));
    }
    k = Pubkey::from_bytes(b);
  } else {
    throw Error("MinerData referrer is not an address");
  }
  if (k.is_zero()) return std::nullopt;
  return k;
}

}  // namespace velk
