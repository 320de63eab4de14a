/*
 * Turns journal rows into the text shown to the user and into CSV. history_csv builds each line
 * from the same text functions that format single values, then passes every field through
 * csv_field. Amounts are formatted with integer arithmetic alone, so no digit is lost to rounding.
 */
#include "core/history/history_text.h"

#include <cstdio>

namespace velk {
namespace {

// Base units with `decimals` places, exactly.
std::string fixed_units(std::uint64_t units, int decimals) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string frac = std::to_string(units % scale);
  // Restores the leading zeros that to_string drops: 5000 units with 9 places give "5000", padded
  // to "000005000", and the result is "0.000005000".
  frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
  return std::to_string(units / scale) + "." + frac;
}

}  // namespace

std::string history_time_text(std::int64_t time_ms) {
  const std::time_t t = static_cast<std::time_t>(time_ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string history_amount_text(const TxEntry& e) {
  // VELK units win when a row holds both amounts. A present zero still prints as an amount; only
  // absence gives the empty text.
  if (e.velk_units) return fixed_units(*e.velk_units, 6) + " VELK";
  if (e.lamports) return fixed_units(*e.lamports, 9) + " SOL";
  return {};
}

std::string history_fee_text(const TxEntry& e) { return e.fee ? fixed_units(*e.fee, 9) + " SOL" : std::string(); }

std::string history_outcome_text(const TxEntry& e) {
  std::string text(outcome_label(e.outcome));
  if (!e.error.empty()) text += ": " + e.error;
  return text;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // Doubles each quote inside the field, so a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string history_csv(const std::vector<TxEntry>& rows) {
  std::string out = "Time,Kind,Amount,Fee,Outcome,Signature,Recipient\r\n";
  for (const TxEntry& e : rows) {
    // The order must match the header line above.
    const std::string fields[] = {history_time_text(e.time_ms), std::string(kind_label(e.kind)),
                                  history_amount_text(e),        history_fee_text(e),
                                  history_outcome_text(e),       e.signature,
                                  e.recipient};
    bool first = true;
    for (const auto& f : fields) {
      if (!first) out.push_back(',');
      first = false;
      out += csv_field(f);
    }
    out += "\r\n";
  }
  return out;
}

// Clears the time of day in local fields and lets mktime convert back; subtracting a remainder of
// 86400 would miss the zone's offset.
std::time_t local_midnight(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;  // the zone decides, so a change of summer time on the day is right
  return std::mktime(&tm);
}

}  // namespace velk
