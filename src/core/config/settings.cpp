/*
 * Reads and writes the user's settings as one JSON file. Loading starts from a default Settings
 * and overwrites a field only when its saved value passes a check, so one bad entry costs that
 * entry alone and leaves a warning in the log. Saving builds the object anew from Settings, so
 * keys it does not know are dropped from the file. update_settings joins the two into a read,
 * change and write.
 */
#include "core/config/settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/checks/fee_bounds.h"
#include "core/config/config.h"
#include "core/history/explorer.h"
#include "core/rpc/node_list.h"
#include "core/rpc/rpc_url.h"
#include "core/util/error.h"
#include "core/util/json_depth.h"
#include "core/wallet/atomic_file.h"
#include "core/wallet/wallet_files.h"

namespace velk {

namespace {

using nlohmann::json;

// Widest frame edge and farthest corner a restored window may have.
constexpr long long kMaxWindowExtent = 100'000;

// Writes the rejected value itself into the log, so it must not be used for entries that may hold
// a secret; node_list logs its own line for that reason.
void ignored(const LogSink& log, const std::string& what, const json& value, const std::string& why = "") {
  log_to(log, "⚠️ Saved " + what + " " + value.dump() + " is invalid; ignored" + (why.empty() ? "" : ": " + why),
         "WARN");
}

// A positive integer within `bound` (nullopt: no refusal), or nullopt with the line.
std::optional<std::uint64_t> positive(const json& j, const char* key, const char* what, const LogSink& log,
                                      std::optional<std::string> (*bound)(std::uint64_t) = nullptr) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so this turns away negative numbers,
  // fractions and texts as well as 0.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0) {
    ignored(log, what, *it);
    return std::nullopt;
  }
  const std::uint64_t v = it->get<std::uint64_t>();
  // The bound returns its reason for refusing, which is passed on to the log line.
  if (bound) {
    if (const auto why = bound(v)) {
      ignored(log, what, *it, *why);
      return std::nullopt;
    }
  }
  return v;
}

std::optional<WindowPlacement> placement(const json& j, const LogSink& log) {
  auto it = j.find("window");
  if (it == j.end()) return std::nullopt;
  // contains must come first: operator[] on a const object requires that the key exists. The range
  // test then keeps the later conversions to int from narrowing.
  const auto in = [&](const char* k, long long lo, long long hi) {
    return it->contains(k) && (*it)[k].is_number_integer() && (*it)[k].get<long long>() >= lo &&
           (*it)[k].get<long long>() <= hi;
  };
  // All four numbers must pass or the whole frame is dropped; x and y may be negative, width and
  // height must be at least 1.
  if (!it->is_object() || !in("x", -kMaxWindowExtent, kMaxWindowExtent) || !in("y", -kMaxWindowExtent, kMaxWindowExtent) ||
      !in("width", 1, kMaxWindowExtent) || !in("height", 1, kMaxWindowExtent)) {
    ignored(log, "window frame", *it);
    return std::nullopt;
  }
  return WindowPlacement{(*it)["x"].get<int>(), (*it)["y"].get<int>(), (*it)["width"].get<int>(),
                         (*it)["height"].get<int>()};
}

// The saved node list: each entry checked as a node URL; a bad one drops the
// whole list with a line that names the entry by its place only (a URL's
// path or query may hold a key).
std::vector<std::string> node_list(const json& j, const LogSink& log) {
  auto it = j.find("rpc_url");
  // A null counts as no saved list and is not worth a warning.
  if (it == j.end() || it->is_null()) return {};
  std::vector<std::string> entries;
  std::string why;
  if (it->is_string()) {
    entries.push_back(it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_string()) {
        why = "an entry is not a text";
        break;
      }
      entries.push_back(e.get<std::string>());
    }
  } else {
    why = "not a text or a list";
  }
  // An empty array is also taken as no list, without a warning.
  if (why.empty() && entries.empty()) return {};
  if (why.empty()) {
    try {
      // Joining and splitting again puts saved entries through the same parser as a typed list, so
      // both obey the same rules.
      return rpc::split_node_list(rpc::join_node_list(entries));
    } catch (const rpc::UrlError& e) {
      why = "entry 1 of 1: " + e.why();
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  log_to(log, "⚠️ Saved RPC node list is invalid; ignored: " + why, "WARN");
  return {};
}

}  // namespace

std::string settings_path() { return (std::filesystem::path(app_data_dir()) / "settings.json").string(); }

Settings load_settings(const LogSink& log, bool with_threads) {
  Settings s;
  const std::string path = settings_path();
  std::ifstream in(path, std::ios::binary);
  // A file that is absent or cannot be opened gives the defaults without a warning, as on a first
  // start.
  if (!in) return s;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  // Depth is measured on the raw text, so a body nested too deeply is never parsed; the discarded
  // value sends it down the same path as damaged JSON.
  const bool too_deep = json_nesting_depth(body) > MAX_JSON_DEPTH;
  // The false argument makes parse return a discarded value on bad syntax instead of throwing.
  const auto json = too_deep ? nlohmann::json(nlohmann::json::value_t::discarded)
                             : nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    log_to(log, "⚠️ Settings file " + path + " is damaged; using the defaults", "WARN");
    return s;
  }
  auto it = json.find("mining_threads");
  // When with_threads is false the saved count is neither read nor warned about, and the default
  // stays.
  if (with_threads && it != json.end()) {
    // Checked against this machine's cores, since the file may come from one with more: a saved 16
    // is refused where there are 8.
    if (it->is_number_integer() && it->get<long long>() >= 1 && it->get<long long>() <= logical_cores()) {
      s.mining_threads = static_cast<int>(it->get<long long>());
    } else {
      log_to(log, "⚠️ Saved mining thread count " + it->dump() + " does not fit this machine; using 1", "WARN");
    }
  }
  if (auto v = positive(json, "cu_price_micro", "compute unit price", log)) s.cu_price_micro = *v;
  // A limit of 1,400,001 is refused here by the same check that supplies the refusal text, and the
  // default stays in force.
  if (auto v = positive(json, "cu_limit", "compute unit limit", log, cu_limit_refusal)) s.cu_limit = *v;
  it = json.find("fee_mode");
  if (it != json.end()) {
    if (it->is_string() && (*it == "fixed" || *it == "low" || *it == "medium" || *it == "high"))
      s.fee_mode = it->get<std::string>();
    else
      ignored(log, "fee mode", *it);
  }
  if (auto v = positive(json, "cu_price_cap", "compute unit price cap", log)) s.cu_price_cap = *v;
  s.window = placement(json, log);
  it = json.find("asset");
  if (it != json.end()) {
    if (it->is_string() && (*it == "SOL" || *it == "VELK")) s.asset = it->get<std::string>();
    else ignored(log, "asset", *it);
  }
  s.rpc_urls = node_list(json, log);
  it = json.find("explorer");
  if (it != json.end()) {
    // The name is looked up only to prove it is known; the text itself is what gets stored.
    if (it->is_string() && explorer_from_name(it->get<std::string>())) s.explorer = it->get<std::string>();
    else ignored(log, "explorer", *it);
  }
  return s;
}

void save_settings(const Settings& settings) {
  const std::filesystem::path path = settings_path();
  // The directory must exist before the file can be written into it.
  ensure_private_dir(path.parent_path());
  nlohmann::json j = nlohmann::json::object();
  j["mining_threads"] = settings.mining_threads;
  // Zero is left out because the loader would reject it with a warning; the same holds for
  // cu_limit.
  if (settings.cu_price_micro != 0) j["cu_price_micro"] = settings.cu_price_micro;
  if (settings.cu_limit != 0) j["cu_limit"] = settings.cu_limit;
  if (const auto& w = settings.window)
    j["window"] = {{"x", w->x}, {"y", w->y}, {"width", w->width}, {"height", w->height}};
  if (!settings.asset.empty()) j["asset"] = settings.asset;
  if (!settings.explorer.empty()) j["explorer"] = settings.explorer;
  j["fee_mode"] = settings.fee_mode;
  j["cu_price_cap"] = settings.cu_price_cap;
  // One node is written as a plain text and several as an array, and node_list reads both. With
  // none, the key is omitted.
  if (settings.rpc_urls.size() == 1) j["rpc_url"] = settings.rpc_urls.front();
  else if (!settings.rpc_urls.empty()) j["rpc_url"] = settings.rpc_urls;
  write_file_atomic(path, j.dump(2));
}

// Reloads the file first, so the change is applied to what is saved now and the other fields keep
// their values. Entries the loader rejected are replaced by defaults or left out when the file is
// written back.
void update_settings(const std::function<void(Settings&)>& change) {
  Settings s = load_settings();
  change(s);
  save_settings(s);
}

}  // namespace velk
