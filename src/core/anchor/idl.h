#pragma once
// Normalization of an Anchor interface description to the earlier layout that the program
// client reads (program id in metadata.address, isMut/isSigner flags, account entries with
// their own type, "publicKey" for addresses). All three functions are pure.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk {

using ojson = nlohmann::ordered_json;

struct FixedIdl {
  ojson idl;               // the normalized document
  std::string program_id;  // base58 text, not yet validated as an address
};

// Throws Error on text that is not JSON or whose top level is not an object, and with
// "Program ID missing in IDL (metadata.address or address)." when no id is found.
FixedIdl _fix_idl_dict(std::string_view text);

// Every string value equal to "pubkey" (at any depth) becomes "publicKey"; member names stay.
ojson _deep_replace_pubkey(const ojson& value);

// Each entry cut down to name, isMut, isSigner; entries without a non-empty name are dropped.
// A list that is not an array yields an empty list.
ojson _strip_unknown_fields_from_ix_accounts(const ojson& accounts);

}  // namespace velk
