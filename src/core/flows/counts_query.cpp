#include "core/flows/counts_query.h"

#include <string>

#include "core/util/error.h"
#include "core/flows/counts.h"

namespace velk {

namespace {

constexpr const char* kType = "MinerData";

std::optional<std::size_t> fixed_size(const ojson& type, const TypeRegistry& types, int depth = 0) {
  if (depth > 16) return std::nullopt;
  if (type.is_string()) {
    const std::string t = type.get<std::string>();
    if (t == "bool" || t == "u8" || t == "i8") return 1;
    if (t == "u16" || t == "i16") return 2;
    if (t == "u32" || t == "i32" || t == "f32") return 4;
    if (t == "u64" || t == "i64" || t == "f64") return 8;
    if (t == "u128" || t == "i128") return 16;
    if (t == "publicKey" || t == "pubkey") return 32;
    return std::nullopt;  // string, bytes
  }
  if (!type.is_object()) return std::nullopt;
  if (auto a = type.find("array"); a != type.end() && a->is_array() && a->size() == 2 && (*a)[1].is_number_unsigned()) {
    auto inner = fixed_size((*a)[0], types, depth + 1);
    if (!inner) return std::nullopt;
    return *inner * (*a)[1].get<std::size_t>();
  }
  if (auto d = type.find("defined"); d != type.end()) {
    std::string name;
    if (d->is_string()) name = d->get<std::string>();
    else if (d->is_object() && d->contains("name") && (*d)["name"].is_string()) name = (*d)["name"].get<std::string>();
    if (name.empty() || !types.has(name)) return std::nullopt;
    const ojson& def = types.get(name);
    if (def.value("kind", "") != "struct" || !def.contains("fields") || !def["fields"].is_array()) return std::nullopt;
    std::size_t total = 0;
    for (const auto& f : def["fields"]) {
      auto n = fixed_size(f.is_object() && f.contains("type") ? f["type"] : f, types, depth + 1);
      if (!n) return std::nullopt;
      total += *n;
    }
    return total;
  }
  return std::nullopt;  // option, vec, enum
}

bool is_key(const ojson& t) { return t.is_string() && (t == "publicKey" || t == "pubkey"); }

}  // namespace

std::optional<ReferrerLayout> referrer_layout(const AnchorProgram& program) {
  const ojson& idl = program.idl();
  auto accounts = idl.find("accounts");
  if (accounts == idl.end() || !accounts->is_array()) return std::nullopt;
  const ojson* fields = nullptr;
  for (const auto& a : *accounts)
    if (a.is_object() && a.value("name", "") == kType && a.contains("type") && a["type"].is_object() &&
        a["type"].contains("fields") && a["type"]["fields"].is_array())
      fields = &a["type"]["fields"];
  if (!fields) return std::nullopt;
  ReferrerLayout layout;
  std::size_t at = 8;  // the discriminator
  bool found = false, fixed = true;
  for (const auto& f : *fields) {
    if (!f.is_object() || !f.contains("type")) return std::nullopt;
    const ojson& type = f["type"];
    if (!found && f.value("name", "") == "referrer") {
      if (!fixed) return std::nullopt;
      if (is_key(type)) {
        layout.option = false;
      } else if (type.is_object() && type.contains("option") && is_key(type["option"])) {
        layout.option = true;
      } else {
        return std::nullopt;
      }
      layout.offset = at;
      found = true;
    }
    auto n = fixed_size(type, program.types());
    if (!n) {
      fixed = false;
      if (found) break;
      continue;
    }
    at += *n;
  }
  if (!found) return std::nullopt;
  if (fixed) layout.size = at;
  return layout;
}

BytesAt miner_data_filter() {
  const Discriminator d = account_discriminator(kType);
  return BytesAt{0, Bytes(d.begin(), d.end())};
}

std::vector<BytesAt> referral_filters(const ReferrerLayout& layout, const Pubkey& wallet) {
  Bytes key;
  if (layout.option) key.push_back(1);
  key.insert(key.end(), wallet.bytes.begin(), wallet.bytes.end());
  return {miner_data_filter(), BytesAt{layout.offset, std::move(key)}};
}

Awaitable<MinerListing> list_miners(std::shared_ptr<AnchorProgram> program) {
  if (!program->source()) throw Error("Program client has no connection to read accounts from");
  const auto layout = referrer_layout(*program);
  // (Named: GCC 12 cannot keep an initializer list across a co_await.)
  std::vector<BytesAt> filters;
  filters.push_back(miner_data_filter());
  auto keys = co_await program->source()->program_account_keys(program->program_id(), std::move(filters),
                                                               std::nullopt);
  MinerListing out;
  out.count = keys.size();
  out.all_layout_size = layout && layout->size;
  for (const auto& k : keys)
    if (!k.space || !layout || *k.space != *layout->size) out.all_layout_size = false;
  co_return out;
}

Awaitable<std::uint64_t> list_referrals(std::shared_ptr<AnchorProgram> program, Pubkey wallet, bool by_size) {
  if (!program->source()) throw Error("Program client has no connection to read accounts from");
  const auto layout = referrer_layout(*program);
  if (!layout) {
    const std::vector<DecodedAccount> accounts = co_await program->all(kType);
    co_return count_referrals(accounts, wallet);
  }
  std::optional<std::uint64_t> size;
  if (by_size && layout->size) size = *layout->size;
  std::vector<BytesAt> filters = referral_filters(*layout, wallet);
  auto keys = co_await program->source()->program_account_keys(program->program_id(), std::move(filters), size);
  co_return keys.size();
}

}  // namespace velk
