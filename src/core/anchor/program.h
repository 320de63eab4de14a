#pragma once
// An Anchor program client driven by a description in the earlier Anchor layout (as made by
// _fix_idl_dict): instructions by name, account encoding and decoding, fetch and listing.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/anchor/account_source.h"
#include "core/anchor/borsh.h"
#include "core/solana/instruction.h"
#include "core/solana/pubkey.h"

namespace velk {

using ojson = nlohmann::ordered_json;
using Discriminator = std::array<std::uint8_t, 8>;
// Instruction accounts by the names the description gives them.
using NamedAccounts = std::map<std::string, Pubkey, std::less<>>;

struct DecodedAccount {
  Pubkey pubkey;
  ojson account;  // decoded fields, see borsh.h for the value forms
};

// First 8 bytes of SHA-256("global:" + name) and of SHA-256("account:" + name).
Discriminator instruction_discriminator(std::string_view name);
Discriminator account_discriminator(std::string_view type_name);

class AnchorProgram {
 public:
  // Validates the description (instructions with names, accounts and args; resolvable
  // account types); throws Error with the reason otherwise. `source` may be null for
  // a client that only builds and decodes.
  AnchorProgram(ojson idl, Pubkey program_id, std::shared_ptr<AccountSource> source = nullptr);
  // The description as JSON text, the way a loader hands it over.
  static std::shared_ptr<AnchorProgram> from_idl_text(std::string_view json_text, const Pubkey& program_id,
                                                      std::shared_ptr<AccountSource> source = nullptr);

  const Pubkey& program_id() const { return program_id_; }
  const ojson& idl() const { return idl_; }
  const TypeRegistry& types() const { return types_; }
  const std::shared_ptr<AccountSource>& source() const { return source_; }

  // Discriminator + Borsh arguments. `args` is an object keyed by argument name, an array
  // in argument order, or null when the instruction takes none.
  Bytes encode_instruction_data(std::string_view name, const ojson& args) const;
  // Accounts go in the order the description lists them, whatever the order of `accounts`;
  // a missing or unknown name throws Error. `remaining` is appended as given.
  Instruction instruction(std::string_view name, const ojson& args, const NamedAccounts& accounts,
                          const std::vector<AccountMeta>& remaining = {}) const;

  // Discriminator + Borsh fields of an account type.
  Bytes encode_account(std::string_view type_name, const ojson& value) const;
  // Throws Error on a wrong discriminator or short data; trailing bytes are ignored.
  ojson decode_account(std::string_view type_name, ByteView data) const;

  // Fetches and decodes one account; throws Error("Account does not exist or has no data
  // <address>") when it is missing. The client must outlive the returned awaitable.
  boost::asio::awaitable<ojson> fetch(std::string type_name, Pubkey address) const;
  // Every account of the type (getProgramAccounts, memcmp on the discriminator at offset 0).
  // Accounts that do not decode as the type are left out.
  boost::asio::awaitable<std::vector<DecodedAccount>> all(std::string type_name) const;

 private:
  Bytes encode_instruction_data_unguarded(std::string_view name, const ojson& args) const;
  const ojson& find_instruction(std::string_view name) const;
  const ojson& account_type(std::string_view type_name) const;
  const AccountSource& require_source() const;

  ojson idl_;
  Pubkey program_id_;
  std::shared_ptr<AccountSource> source_;
  TypeRegistry types_;
};

}  // namespace velk
