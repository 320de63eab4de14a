/*
 * Builds the web address of a transaction's page and maps the explorer choice to and from its
 * stored and displayed names. explorer_tx_url leans on two helpers: cluster_kind picks the query
 * parameter from the genesis hash, and percent_encode makes the signature and the node address fit
 * inside a URL. The functions keep no state between calls.
 */
#include "core/history/explorer.h"

namespace velk {

namespace {
constexpr std::string_view kMainnetGenesis = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
constexpr std::string_view kDevnetGenesis = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
constexpr std::string_view kTestnetGenesis = "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY";
}  // namespace

std::string_view explorer_name(Explorer e) { return e == Explorer::Solscan ? "solscan" : "solana_explorer"; }

std::optional<Explorer> explorer_from_name(std::string_view name) {
  if (name == "solana_explorer") return Explorer::SolanaExplorer;
  if (name == "solscan") return Explorer::Solscan;
  return std::nullopt;
}

std::string_view explorer_label(Explorer e) { return e == Explorer::Solscan ? "Solscan" : "Solana Explorer"; }

ClusterKind cluster_kind(std::string_view genesis) {
  if (genesis == kMainnetGenesis) return ClusterKind::Mainnet;
  if (genesis == kDevnetGenesis) return ClusterKind::Devnet;
  if (genesis == kTestnetGenesis) return ClusterKind::Testnet;
  return ClusterKind::Custom;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative without this cast, and c >> 4
    // would then index before the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      // A colon is 0x3A: the high half gives 3, the low half 10, so "%3A" is written.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string explorer_tx_url(Explorer explorer, std::string_view signature, std::string_view genesis,
                            std::string_view rpc_url) {
  std::string url = explorer == Explorer::Solscan ? "https://solscan.io/tx/" : "https://explorer.solana.com/tx/";
  url += percent_encode(signature);
  switch (cluster_kind(genesis)) {
    case ClusterKind::Mainnet: break;
    case ClusterKind::Devnet: url += "?cluster=devnet"; break;
    case ClusterKind::Testnet: url += "?cluster=testnet"; break;
    // Without a comma find returns npos, and substr then takes the whole text.
    case ClusterKind::Custom:
      // A node list names several nodes of one cluster: the first will do.
      url += "?cluster=custom&customUrl=" + percent_encode(rpc_url.substr(0, rpc_url.find(',')));
      break;
  }
  return url;
}

}  // namespace velk
