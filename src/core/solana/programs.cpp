/*
 * Builds instructions for a few standard Solana programs as plain data: a program id, an ordered
 * account list and a little-endian byte payload. Nothing is signed or sent here. The programs read
 * accounts by position and payload fields by offset, so both orders are part of the wire contract.
 * Associated token addresses come from the program-address search, and the create instruction uses
 * that same derivation for the account it names.
 */
#include "core/solana/programs.h"

#include "core/solana/pda.h"

namespace velk {
namespace {

// Shifts instead of copying memory, so the bytes are little-endian on any host: 200000 (0x30D40)
// becomes 40 0D 03 00.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// The base58 text is parsed on the first call only, and the returned reference stays valid until
// static objects are destroyed at exit. The three accessors below work the same way.
const Pubkey& system_program_id() {
  static const Pubkey k = Pubkey::from_base58(SYSTEM_PROGRAM_ADDRESS);
  return k;
}
const Pubkey& token_program_id() {
  static const Pubkey k = Pubkey::from_base58(TOKEN_PROGRAM_ADDRESS);
  return k;
}
const Pubkey& associated_token_program_id() {
  static const Pubkey k = Pubkey::from_base58(ASSOCIATED_TOKEN_PROGRAM_ADDRESS);
  return k;
}
const Pubkey& compute_budget_program_id() {
  static const Pubkey k = Pubkey::from_base58(COMPUTE_BUDGET_PROGRAM_ADDRESS);
  return k;
}

// The payload is 12 bytes: a four-byte instruction number, then eight bytes of amount.
Instruction system_transfer(const Pubkey& from, const Pubkey& to, std::uint64_t lamports) {
  Instruction ix{system_program_id(), {AccountMeta::writable(from, true), AccountMeta::writable(to)}, {}};
  put_u32(ix.data, 2);
  put_u64(ix.data, lamports);
  return ix;
}

namespace detail {

// The instruction number is a single byte here, unlike the four bytes of a System transfer, so
// 200000 units give 02 40 0D 03 00.
Instruction compute_unit_limit_ix(std::uint32_t units) {
  Instruction ix{compute_budget_program_id(), {}, {2}};
  put_u32(ix.data, units);
  return ix;
}

Instruction compute_unit_price_ix(std::uint64_t micro_lamports) {
  Instruction ix{compute_budget_program_id(), {}, {3}};
  put_u64(ix.data, micro_lamports);
  return ix;
}

void throw_out_of_range(const char* what, std::string value, const char* max) {
  throw Error(std::string(what) + " out of range: " + value + " (must be 0 to " + max + ")");
}

}  // namespace detail

// The amount is in the mint's smallest units: 1.5 tokens of a 6-decimal mint is amount 1500000
// with decimals 6. The token program rejects the transfer if decimals differs from the mint's own
// value.
Instruction token_transfer_checked(const Pubkey& source, const Pubkey& mint, const Pubkey& destination,
                                   const Pubkey& owner, std::uint64_t amount, std::uint8_t decimals,
                                   const Pubkey& token_program) {
  Instruction ix{token_program,
                 {AccountMeta::writable(source), AccountMeta::readonly(mint), AccountMeta::writable(destination),
                  AccountMeta::readonly(owner, true)},
                 {12}};
  put_u64(ix.data, amount);
  ix.data.push_back(decimals);
  return ix;
}

// The seed order is fixed by the associated token program; swapping two seeds gives another
// address. The token program is a seed too, so one owner and mint have a different account under
// each token program. The bump is dropped.
Pubkey get_associated_token_address(const Pubkey& owner, const Pubkey& mint, const Pubkey& token_program) {
  return find_program_address({owner.view(), token_program.view(), mint.view()}, associated_token_program_id())
      .first;
}

Instruction create_associated_token_account(const Pubkey& payer, const Pubkey& owner, const Pubkey& mint,
                                            const Pubkey& token_program) {
  Pubkey ata = get_associated_token_address(owner, mint, token_program);
  return Instruction{associated_token_program_id(),
                     {AccountMeta::writable(payer, true), AccountMeta::writable(ata), AccountMeta::readonly(owner),
                      AccountMeta::readonly(mint), AccountMeta::readonly(system_program_id()),
                      AccountMeta::readonly(token_program)},
                     {}};
}

}  // namespace velk
