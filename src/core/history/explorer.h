#pragma once
// Links to a transaction in a block explorer, for the cluster it was sent on.
#include <optional>
#include <string>
#include <string_view>

namespace velk {

enum class Explorer { SolanaExplorer, Solscan };
enum class ClusterKind { Mainnet, Devnet, Testnet, Custom };

// Stored names in the settings: "solana_explorer", "solscan".
std::string_view explorer_name(Explorer e);
std::optional<Explorer> explorer_from_name(std::string_view name);
std::string_view explorer_label(Explorer e);  // "Solana Explorer", "Solscan"

// The public clusters are told by their genesis hash; anything else is custom.
ClusterKind cluster_kind(std::string_view genesis_hash);

// The transaction's page: mainnet without parameter, devnet and testnet by
// name, any other cluster as a custom cluster at `rpc_url`.
std::string explorer_tx_url(Explorer explorer, std::string_view signature, std::string_view genesis_hash,
                            std::string_view rpc_url);

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string percent_encode(std::string_view text);

}  // namespace velk
