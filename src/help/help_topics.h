#pragma once
// Titles and rich-text content of the help topics behind the guide's info buttons.
#include <QString>

namespace velk::help {

inline constexpr const char* FUND_WALLET_TOPIC = "fund-wallet";

// The topic dialog's window title ("More Info" for topics without one of their own).
QString topic_title(const QString& topic_id);

// The topic's HTML. address_html fills the fund-wallet topic's address slot
// and must already be HTML-escaped.
QString topic_html(const QString& topic_id, const QString& address_html = QString());

}  // namespace velk::help
