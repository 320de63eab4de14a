/*
 * Builds a payment request URI from an address and optional fields. The amount is first turned
 * into trimmed decimal text, then every field name and value goes through the form encoder as the
 * URI is joined.
 */
#include "core/pay/solana_pay.h"

#include <charconv>
#include <vector>

#include "core/util/error.h"

namespace velk {

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up; 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string format_pay_amount(double amount_sol) {
  // to_chars rounds the binary value correctly to the requested digits and,
  // unlike printf, always writes a '.', whatever locale the GUI has set.
  char buf[512];
  // The largest double has 309 integer digits, so sign, point and 8 decimals still fit in the
  // buffer.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, amount_sol, std::chars_format::fixed, 8);
  if (ec != std::errc()) throw Error("Invalid amount");
  std::string s(buf, end);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    // "10.00000000" has become "10." here; the point stopped the loop before it reached the zero
    // of 10.
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string _solana_pay_uri(std::string_view address, std::optional<double> amount_sol, std::string_view label,
                            std::string_view message) {
  // Insertion order is output order: amount, label, message, whichever are present.
  std::vector<std::pair<std::string_view, std::string>> fields;
  if (amount_sol) fields.emplace_back("amount", format_pay_amount(*amount_sol));
  if (!label.empty()) fields.emplace_back("label", std::string(label));
  if (!message.empty()) fields.emplace_back("message", std::string(message));

  std::string uri = "solana:";
  uri.append(address);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    uri.push_back(i == 0 ? '?' : '&');
    uri += form_encode(fields[i].first);
    uri.push_back('=');
    uri += form_encode(fields[i].second);
  }
  return uri;
}

}  // namespace velk
