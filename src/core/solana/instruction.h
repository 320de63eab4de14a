#pragma once
// One instruction as a program sees it: program id, ordered account list, data bytes.
#include <vector>

#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

struct AccountMeta {
  Pubkey pubkey;
  bool is_signer = false;
  bool is_writable = false;

  static AccountMeta writable(const Pubkey& k, bool signer = false) { return {k, signer, true}; }
  static AccountMeta readonly(const Pubkey& k, bool signer = false) { return {k, signer, false}; }

  bool operator==(const AccountMeta&) const = default;
};

struct Instruction {
  Pubkey program_id;
  std::vector<AccountMeta> accounts;
  Bytes data;

  bool operator==(const Instruction&) const = default;
};

}  // namespace velk
