#pragma once
// One transaction the program sent (or tried to send), as the history keeps it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

enum class TxKind { TokenAccount, Registration, Claim, SolTransfer, VelkTransfer, ReferrerLock };
enum class TxOutcome { Sent, Confirmed, Failed, Stale, NotConfirmed };

inline constexpr TxKind kAllTxKinds[] = {TxKind::TokenAccount, TxKind::Registration, TxKind::Claim,
                                         TxKind::SolTransfer,  TxKind::VelkTransfer, TxKind::ReferrerLock};

// Stored names ("claim", "not_confirmed"); never change them, rows keep them.
std::string_view kind_name(TxKind kind);
std::string_view outcome_name(TxOutcome outcome);
std::optional<TxKind> kind_from_name(std::string_view name);
std::optional<TxOutcome> outcome_from_name(std::string_view name);
// Shown names ("Claim", "Not confirmed").
std::string_view kind_label(TxKind kind);
std::string_view outcome_label(TxOutcome outcome);

struct TxEntry {
  std::int64_t id = 0;        // the row, once stored
  std::string wallet;         // base58 address of the fee payer
  std::int64_t time_ms = 0;   // Unix time in milliseconds
  TxKind kind = TxKind::Claim;
  std::optional<std::uint64_t> velk_units;  // reward or transfer amount, base units
  std::optional<std::uint64_t> lamports;    // SOL transfer amount
  std::string recipient;                    // base58, where there is one
  std::optional<std::uint64_t> cu_limit;
  std::optional<std::uint64_t> cu_price;    // micro-lamports per compute unit
  std::optional<std::uint64_t> fee;         // lamports, once known
  std::string signature;                    // empty when the node refused it before any signature existed
  std::string cluster;                      // the cluster's genesis hash
  TxOutcome outcome = TxOutcome::Sent;
  std::string error;                        // the failure's text
};

}  // namespace velk
