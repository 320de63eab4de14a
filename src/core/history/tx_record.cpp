#include "core/history/tx_record.h"

#include <array>
#include <utility>

namespace velk {
namespace {

struct KindNames {
  TxKind kind;
  std::string_view name, label;
};
constexpr std::array<KindNames, 6> kKinds{{{TxKind::TokenAccount, "token_account", "Token account"},
                                           {TxKind::Registration, "registration", "Registration"},
                                           {TxKind::Claim, "claim", "Claim"},
                                           {TxKind::SolTransfer, "sol_transfer", "SOL transfer"},
                                           {TxKind::VelkTransfer, "velk_transfer", "VELK transfer"},
                                           {TxKind::ReferrerLock, "referrer_lock", "Referrer lock"}}};

struct OutcomeNames {
  TxOutcome outcome;
  std::string_view name, label;
};
constexpr std::array<OutcomeNames, 5> kOutcomes{{{TxOutcome::Sent, "sent", "Sent"},
                                                 {TxOutcome::Confirmed, "confirmed", "Confirmed"},
                                                 {TxOutcome::Failed, "failed", "Failed"},
                                                 {TxOutcome::Stale, "stale", "Stale"},
                                                 {TxOutcome::NotConfirmed, "not_confirmed", "Not confirmed"}}};

}  // namespace

std::string_view kind_name(TxKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "claim";
}
std::string_view kind_label(TxKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.label;
  return "Claim";
}
std::string_view outcome_name(TxOutcome outcome) {
  for (const auto& o : kOutcomes)
    if (o.outcome == outcome) return o.name;
  return "sent";
}
std::string_view outcome_label(TxOutcome outcome) {
  for (const auto& o : kOutcomes)
    if (o.outcome == outcome) return o.label;
  return "Sent";
}
std::optional<TxKind> kind_from_name(std::string_view name) {
  for (const auto& k : kKinds)
    if (k.name == name) return k.kind;
  return std::nullopt;
}
std::optional<TxOutcome> outcome_from_name(std::string_view name) {
  for (const auto& o : kOutcomes)
    if (o.name == name) return o.outcome;
  return std::nullopt;
}

}  // namespace velk
