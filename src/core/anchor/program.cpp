#include "core/anchor/program.h"

#include <algorithm>
#include <cctype>

#include "core/crypto/sha256.h"
#include "core/util/error.h"
#include "core/util/json_depth.h"

namespace velk {
namespace {

// Anchor hashes instruction names in snake case, so "claimReward" and "claim_reward" agree.
std::string snake_case(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The <cctype> functions are undefined for negative values, which a plain char can hold for
    // bytes above 127.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::isupper(c)) {
      unsigned char prev = i > 0 ? static_cast<unsigned char>(name[i - 1]) : 0;
      // An underscore goes in only where a capital follows a lowercase letter or a digit:
      // "initV2Pool" becomes "init_v2_pool", while a run of capitals stays in one piece.
      if (i > 0 && (std::islower(prev) || std::isdigit(prev))) out.push_back('_');
      out.push_back(static_cast<char>(std::tolower(c)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The JSON library's text without its "[json.exception.type.id] " tag.
std::string library_text(const nlohmann::json::exception& e) {
  std::string text = e.what();
  // "[json.exception.type_error.302] type must be string" is cut to "type must be string"; the 2
  // covers the bracket and the space. Text without the tag passes unchanged.
  if (text.rfind("[json.exception.", 0) == 0)
    if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  return text;
}

// Runs `body`; a JSON library exception from reading the description becomes
// an Error naming `entry`.
template <typename F>
auto idl_guard(const std::string& entry, F&& body) -> decltype(body()) {
  // Only JSON library exceptions are translated; an Error thrown by the body passes through with
  // its own message. The decltype return lets one helper serve bodies with and without a result.
  try {
    return body();
  } catch (const nlohmann::json::exception& e) {
    throw Error("Invalid IDL entry " + entry + ": " + library_text(e));
  }
}

bool is_struct(const ojson& def) {
  if (!def.is_object()) return false;
  auto kind = def.find("kind");
  return kind != def.end() && *kind == "struct";
}

Discriminator first8(std::string_view preimage) {
  Hash32 h = sha256(as_bytes(preimage));
  Discriminator d{};
  std::copy_n(h.begin(), 8, d.begin());
  return d;
}

// Every `defined` reference of a type must resolve; catches broken descriptions at load.
void check_type(const ojson& type, const TypeRegistry& types, const std::string& where, int depth) {
  // The depth counts the wrappers around the innermost type: 64 nested vecs pass, a 65th throws.
  // This bounds the recursion and so the stack. A defined type is looked up by name and not
  // entered, so types that refer to themselves do not recurse here.
  if (depth > 64) throw Error("Invalid IDL: type nesting too deep in " + where);
  if (type.is_string()) return;  // primitive names are checked when used
  if (!type.is_object()) throw Error("Invalid IDL: bad type in " + where + ": " + type.dump());
  for (const char* k : {"vec", "option", "coption"})
    if (type.contains(k)) return check_type(type[k], types, where, depth + 1);
  if (type.contains("array")) {
    const ojson& a = type["array"];
    if (!a.is_array() || a.size() != 2 || !a[1].is_number_integer())
      throw Error("Invalid IDL: bad array type in " + where + ": " + type.dump());
    return check_type(a[0], types, where, depth + 1);
  }
  if (type.contains("defined")) {
    // The reference is either a plain name or an object holding one: "Foo" and {"name": "Foo"}
    // both give Foo. Any other form leaves the name empty and is reported as unknown.
    const ojson& d = type["defined"];
    std::string name = d.is_string() ? d.get<std::string>()
                       : (d.is_object() && d.contains("name") && d["name"].is_string()) ? d["name"].get<std::string>()
                                                                                          : "";
    if (name.empty() || !types.has(name)) throw Error("Invalid IDL: unknown type " + d.dump() + " in " + where);
    return;
  }
  if (type.contains("kind")) return;  // an inline definition
  throw Error("Invalid IDL: unsupported type in " + where + ": " + type.dump());
}

}  // namespace

Discriminator instruction_discriminator(std::string_view name) { return first8("global:" + snake_case(name)); }

// The type name is hashed as written, without the snake-case step used for instructions:
// "MinerData" gives the preimage "account:MinerData", and another spelling gives another
// discriminator.
Discriminator account_discriminator(std::string_view type_name) {
  return first8("account:" + std::string(type_name));
}

AnchorProgram::AnchorProgram(ojson idl, Pubkey program_id, std::shared_ptr<AccountSource> source)
    : idl_(std::move(idl)), program_id_(program_id), source_(std::move(source)) {
  if (!idl_.is_object()) throw Error("Invalid IDL: not a JSON object");
  // This has to run before the loops below, since check_type resolves defined names against
  // types_.
  types_ = TypeRegistry::from_idl(idl_);
  // The const methods read this member with operator[], which is undefined for a missing key on a
  // const JSON object, so the list must exist from here on.
  if (!idl_.contains("instructions") || idl_["instructions"].is_null()) idl_["instructions"] = ojson::array();
  if (!idl_["instructions"].is_array()) throw Error("Invalid IDL: instructions must be a list");
  for (auto& ix : idl_["instructions"]) {
    if (!ix.is_object() || !ix.contains("name") || !ix["name"].is_string())
      throw Error("Invalid IDL: an instruction has no name");
    const std::string name = ix["name"].get<std::string>();
    if (!ix.contains("args") || ix["args"].is_null()) ix["args"] = ojson::array();
    if (!ix.contains("accounts") || !ix["accounts"].is_array() || !ix["args"].is_array())
      throw Error("Invalid IDL: instruction " + name + " needs accounts and args lists");
    for (const auto& a : ix["accounts"])
      if (!a.is_object() || !a.contains("name") || !a["name"].is_string())
        throw Error("Invalid IDL: an account of instruction " + name + " has no name");
    for (const auto& a : ix["args"]) {
      if (!a.is_object() || !a.contains("name") || !a["name"].is_string() || !a.contains("type"))
        throw Error("Invalid IDL: an argument of instruction " + name + " has no name or type");
      check_type(a["type"], types_, "instruction " + name, 0);
    }
  }
  // TypeRegistry::from_idl has checked that every account has a name and a type.
  if (auto it = idl_.find("accounts"); it != idl_.end() && it->is_array())
    for (const auto& a : *it) {
      const std::string where = "account " + a.at("name").get<std::string>();
      idl_guard(where, [&] { check_type(a.at("type"), types_, where, 0); });
    }
}

std::shared_ptr<AnchorProgram> AnchorProgram::from_idl_text(std::string_view json_text, const Pubkey& program_id,
                                                            std::shared_ptr<AccountSource> source) {
  ojson idl;
  try {
    check_json_depth(json_text);
    idl = ojson::parse(json_text);
  } catch (const std::exception& e) {
    throw Error(std::string("Invalid IDL JSON: ") + e.what());
  }
  return std::make_shared<AnchorProgram>(std::move(idl), program_id, std::move(source));
}

const ojson& AnchorProgram::find_instruction(std::string_view name) const {
  // Both names are compared in snake case, so either spelling finds the entry, and the first match
  // wins. The reference returned points into idl_ and lives as long as the client.
  const std::string want = snake_case(name);
  for (const auto& ix : idl_["instructions"])
    if (snake_case(ix["name"].get<std::string>()) == want) return ix;
  throw Error("Unknown instruction " + std::string(name) + " in IDL");
}

const ojson& AnchorProgram::account_type(std::string_view type_name) const {
  // Unlike instruction names, type names must match exactly, letter case included.
  if (auto it = idl_.find("accounts"); it != idl_.end() && it->is_array())
    for (const auto& a : *it)
      if (a["name"] == type_name) return a["type"];
  throw Error("Unknown account type " + std::string(type_name) + " in IDL");
}

Bytes AnchorProgram::encode_instruction_data(std::string_view name, const ojson& args) const {
  return idl_guard("instruction " + std::string(name), [&] { return encode_instruction_data_unguarded(name, args); });
}

Bytes AnchorProgram::encode_instruction_data_unguarded(std::string_view name, const ojson& args) const {
  const ojson& ix = find_instruction(name);
  const ojson& params = ix["args"];
  const std::string ix_name = ix["name"].get<std::string>();
  Discriminator d = instruction_discriminator(ix_name);
  Bytes out(d.begin(), d.end());
  // A list is matched by position and an object by name, but the bytes follow the order of the
  // description both ways, because Borsh writes no names.
  if (args.is_array()) {
    if (args.size() != params.size())
      throw Error("Instruction " + ix_name + " takes " + std::to_string(params.size()) + " arguments, got " +
                  std::to_string(args.size()));
    for (std::size_t i = 0; i < params.size(); ++i) {
      try {
        borsh_encode(params[i]["type"], args[i], types_, out);
      } catch (const Error& e) {
        throw Error("Argument " + params[i]["name"].get<std::string>() + " of " + ix_name + ": " + e.what());
      }
    }
    return out;
  }
  if (!args.is_null() && !args.is_object())
    throw Error("Arguments of " + ix_name + " must be an object or a list");
  // Null passes only when there are no parameters; the loop below then has no turns, and the
  // result is the 8 discriminator bytes alone.
  if (args.is_null() && !params.empty()) throw Error("Instruction " + ix_name + " needs arguments");
  for (const auto& p : params) {
    const std::string pname = p["name"].get<std::string>();
    auto it = args.find(pname);
    // The key must be there even when the argument's type is an option.
    if (it == args.end()) throw Error("Missing argument " + pname + " of " + ix_name);
    try {
      borsh_encode(p["type"], *it, types_, out);
    } catch (const Error& e) {
      throw Error("Argument " + pname + " of " + ix_name + ": " + e.what());
    }
  }
  if (args.is_object())
    for (auto it = args.begin(); it != args.end(); ++it)
      if (std::none_of(params.begin(), params.end(), [&](const ojson& p) { return p["name"] == it.key(); }))
        throw Error("Unknown argument " + it.key() + " of " + ix_name);
  return out;
}

Instruction AnchorProgram::instruction(std::string_view name, const ojson& args, const NamedAccounts& accounts,
                                       const std::vector<AccountMeta>& remaining) const {
  const ojson& ix = find_instruction(name);
  const std::string ix_name = ix["name"].get<std::string>();
  Instruction out;
  out.program_id = program_id_;
  out.data = encode_instruction_data(ix_name, args);
  // A Solana program reads its accounts by position, so the walk follows the description and uses
  // the map only for lookup.
  for (const auto& a : ix["accounts"]) {
    const std::string aname = a["name"].get<std::string>();
    auto it = accounts.find(aname);
    if (it == accounts.end()) throw Error("Missing account " + aname + " for instruction " + ix_name);
    // The order is key, signer, writable; a flag that the description lacks counts as false.
    out.accounts.push_back({it->second, a.value("isSigner", false), a.value("isMut", false)});
  }
  for (const auto& [aname, key] : accounts) {
    (void)key;
    if (std::none_of(ix["accounts"].begin(), ix["accounts"].end(), [&](const ojson& a) { return a["name"] == aname; }))
      throw Error("Unknown account " + aname + " for instruction " + ix_name);
  }
  // These come last so that they cannot shift the positions of the named accounts.
  out.accounts.insert(out.accounts.end(), remaining.begin(), remaining.end());
  return out;
}

Bytes AnchorProgram::encode_account(std::string_view type_name, const ojson& value) const {
  const ojson& def = account_type(type_name);
  Discriminator d = account_discriminator(type_name);
  Bytes out(d.begin(), d.end());
  // Errors gain context in two layers: idl_guard first turns a JSON exception into an Error naming
  // the entry, then the handler below puts the account type in front. decode_account does the
  // same.
  try {
    idl_guard("account " + std::string(type_name), [&] {
      if (!is_struct(def)) throw Error("only struct accounts are supported");
      borsh_encode_fields(def.value("fields", ojson::array()), value, types_, out);
    });
  } catch (const Error& e) {
    throw Error("Cannot encode " + std::string(type_name) + " account: " + e.what());
  }
  return out;
}

ojson AnchorProgram::decode_account(std::string_view type_name, ByteView data) const {
  const ojson& def = account_type(type_name);
  Discriminator d = account_discriminator(type_name);
  // The size test comes first because std::equal reads 8 bytes from data.
  if (data.size() < 8) throw Error("Account data too short for " + std::string(type_name) + ": " +
                                   std::to_string(data.size()) + " bytes");
  if (!std::equal(d.begin(), d.end(), data.begin()))
    throw Error("Invalid account discriminator: the account is not a " + std::string(type_name));
  try {
    return idl_guard("account " + std::string(type_name), [&] {
      if (!is_struct(def)) throw Error("only struct accounts are supported");
      // Reading starts just past the discriminator: a u64 as the first field takes bytes 8 to 15.
      std::size_t pos = 8;
      return borsh_decode_fields(def.value("fields", ojson::array()), data, pos, types_);
    });
  } catch (const Error& e) {
    throw Error("Cannot decode " + std::string(type_name) + " account: " + e.what());
  }
}

const AccountSource& AnchorProgram::require_source() const {
  if (!source_) throw Error("Program client has no connection to read accounts from");
  return *source_;
}

// Type and address are taken by value because the coroutine may still run after the caller's own
// variables are gone.
boost::asio::awaitable<ojson> AnchorProgram::fetch(std::string type, Pubkey address) const {
  require_source();
  std::optional<Bytes> data = co_await source_->account_data(address);
  // An account that exists but holds no bytes is treated like a missing one.
  if (!data || data->empty()) throw Error("Account does not exist or has no data " + address.to_base58());
  co_return decode_account(type, *data);
}

boost::asio::awaitable<std::vector<DecodedAccount>> AnchorProgram::all(std::string type) const {
  account_type(type);  // unknown types fail before any request
  require_source();
  Discriminator d = account_discriminator(type);
  auto raw = co_await source_->program_accounts(program_id_, 0, Bytes(d.begin(), d.end()));
  std::vector<DecodedAccount> out;
  out.reserve(raw.size());
  for (auto& r : raw) {
    // An account that no longer decodes (an older layout, a foreign account that shares the
    // prefix) is left out rather than failing the whole listing.
    try {
      out.push_back({r.pubkey, decode_account(type, r.data)});
    } catch (const Error&) {
    }
  }
  co_return out;
}

}  // namespace velk
