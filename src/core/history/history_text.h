#pragma once
// How a history row reads in the window and in an exported file, and the
// CSV form of the rows.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/tx_record.h"

namespace velk {

// Local time "2026-12-29 20:31:44".
std::string history_time_text(std::int64_t time_ms);
// "1.500000 VELK", "0.100000000 SOL", "" without an amount.
std::string history_amount_text(const TxEntry& e);
// "0.000005000 SOL"; "" while unknown.
std::string history_fee_text(const TxEntry& e);
// "Confirmed", "Failed: <text>".
std::string history_outcome_text(const TxEntry& e);

// One field of a CSV line: quoted (quotes doubled) when it holds a comma, a
// quote, a carriage return or a line feed.
std::string csv_field(std::string_view text);
// The header line and one line per row, each ended with CRLF.
std::string history_csv(const std::vector<TxEntry>& rows);

// Local midnight at or before `now` (Unix seconds), through the time zone's rules.
std::time_t local_midnight(std::time_t now);

}  // namespace velk
