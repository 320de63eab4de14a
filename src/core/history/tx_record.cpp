#include "core/history/tx_record.h"

#include <array>
#include <utility>

namespace velk {
namespace {

// A value with its stored name and its shown name.
template <typename T>
struct Names {
  T value;
  std::string_view name, label;
};

constexpr std::array<Names<TxKind>, 6> kKinds{{{TxKind::TokenAccount, "token_account", "Token account"},
                                               {TxKind::Registration, "registration", "Registration"},
                                               {TxKind::Claim, "claim", "Claim"},
                                               {TxKind::SolTransfer, "sol_transfer", "SOL transfer"},
                                               {TxKind::VelkTransfer, "velk_transfer", "VELK transfer"},
                                               {TxKind::ReferrerLock, "referrer_lock", "Referrer lock"}}};

constexpr std::array<Names<TxOutcome>, 5> kOutcomes{{{TxOutcome::Sent, "sent", "Sent"},
                                                     {TxOutcome::Confirmed, "confirmed", "Confirmed"},
                                                     {TxOutcome::Failed, "failed", "Failed"},
                                                     {TxOutcome::Stale, "stale", "Stale"},
                                                     {TxOutcome::NotConfirmed, "not_confirmed", "Not confirmed"}}};

// The entry of `value`; that of `fallback` (in the table) names anything else.
template <typename T, std::size_t N>
const Names<T>& entry_of(const std::array<Names<T>, N>& table, T value, T fallback) {
  const Names<T>* other = &table.front();
  for (const auto& e : table) {
    if (e.value == value) return e;
    if (e.value == fallback) other = &e;
  }
  return *other;
}

template <typename T, std::size_t N>
std::optional<T> value_named(const std::array<Names<T>, N>& table, std::string_view name) {
  for (const auto& e : table)
    if (e.name == name) return e.value;
  return std::nullopt;
}

}  // namespace

std::string_view kind_name(TxKind kind) { return entry_of(kKinds, kind, TxKind::Claim).name; }
std::string_view kind_label(TxKind kind) { return entry_of(kKinds, kind, TxKind::Claim).label; }
std::string_view outcome_name(TxOutcome o) { return entry_of(kOutcomes, o, TxOutcome::Sent).name; }
std::string_view outcome_label(TxOutcome o) { return entry_of(kOutcomes, o, TxOutcome::Sent).label; }
std::optional<TxKind> kind_from_name(std::string_view name) { return value_named(kKinds, name); }
std::optional<TxOutcome> outcome_from_name(std::string_view name) { return value_named(kOutcomes, name); }

}  // namespace velk
