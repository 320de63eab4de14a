/*
 * Supplies the text of the help topics from two separate lookups on the same topic id: one gives a
 * dialog's window title, the other its HTML. The HTML side is a chain of exact, case-sensitive
 * comparisons in which the first match returns a heading joined to a body, and an id that matches
 * nothing falls through to a placeholder. The two lookups share no table, so a new topic needs a
 * branch in one and, unless the generic title will do, an entry in the other. Neither keeps state
 * that changes between calls.
 */
#include "help/help_topics.h"

#include <QHash>

namespace velk::help {

namespace {

// Wraps the text without escaping it, so callers write entities themselves, as "Secrets &amp;amp;
// Recovery" does below. The zero top margin keeps the heading flush with the top of the page.
QString heading(const char* text) {
  return QStringLiteral("<h3 style=\"color:#FF3333;margin-top:0;\">") + QString::fromUtf8(text) +
         QStringLiteral("</h3>");
}

// The literals hold dashes, curly quotes and emoji, so they must be decoded as UTF-8; a Latin-1
// conversion would split each of these into several wrong characters.
QString body(const char* html) { return QString::fromUtf8(html); }

}  // namespace

// Returns plain text for a window title, not HTML, which is why the send-tokens entry has a bare
// ampersand where a heading would need an entity.
QString topic_title(const QString& topic_id) {
  // Built once, on the first call, and read-only afterwards. The fund-wallet key is spelled out
  // here while topic_html compares with FUND_WALLET_TOPIC; if only the constant changed, that
  // topic would lose its title and get the fallback.
  static const QHash<QString, QString> titles = {
      {QStringLiteral("create-wallet"), QStringLiteral("Create a Wallet")},
      {QStringLiteral("fund-wallet"), QStringLiteral("Fund Your Wallet")},
      {QStringLiteral("connect-wallet"), QStringLiteral("Connect Your Wallet")},
      {QStringLiteral("lock-referrer"), QStringLiteral("Referrers (One-Time Lock)")},
      {QStringLiteral("priority-fees"), QStringLiteral("Priority Fees (Optional)")},
      {QStringLiteral("mining"), QStringLiteral("Mining Tips")},
      {QStringLiteral("send-tokens"), QString::fromUtf8("Sending SOL & VELK")},
      {QStringLiteral("secrets"), QStringLiteral("Secret Safety & Recovery")},
  };
  // Reached by valid topics too: quick-start, import-wallet and delete-wallet have HTML below but
  // no entry in the table.
  return titles.value(topic_id, QStringLiteral("More Info"));
}

// Only the fund-wallet branch reads address_html; for other ids the argument has no effect.
QString topic_html(const QString& topic_id, const QString& address_html) {
  if (topic_id == QLatin1String("quick-start"))
    return heading("Quick Start (3 Steps)") + body(
        "<ol>"
        "<li><b>Create or Import a Wallet</b> – Use “Create New Wallet” to generate a new one with a recovery "
        "phrase, or “Import Wallet” if you already have a Solana wallet (requires public + private key).</li>"
        "<li><b>Fund Your Wallet</b> – Send at least 0.1 SOL to your wallet address to cover network fees. You can "
        "scan the QR code from the funding pop-up for quick Solana Pay transfer.</li>"
        "<li><b>Connect &amp; Start Mining</b> – Select your wallet, click “Connect Wallet,” then press “Start "
        "Mining.” Keep a buffer of SOL in your wallet so mining rewards can be submitted successfully.</li>"
        "</ol>"
        "<p>This is the fastest way to get started if you’re new to VELK Miner.</p>");

  // Adjacent literals merge into one before the call, so body() receives the whole page as a
  // single string.
  if (topic_id == QLatin1String("create-wallet"))
    return heading("Create a Wallet") + body(
        "<p>Click <i>Create New Wallet</i> to generate:</p>"
        "<ul>"
        "<li>A <b>24-word recovery phrase</b> (mnemonic).</li>"
        "<li>A new Solana public/private keypair.</li>"
        "</ul>"
        "<p><b>Important:</b> Write your recovery phrase and private key down securely and store them offline. "
        "If lost, <u>your funds cannot be recovered</u>.</p>");

  if (topic_id == QLatin1String("import-wallet"))
    return heading("Import a Wallet") + body(
        "<p>If you already have a Solana wallet, you can import it:</p>"
        "<ul>"
        "<li>Enter a <b>friendly name</b> (e.g., “Main”, “Trading”).</li>"
        "<li>Paste your <b>Public Key</b> (address).</li>"
        "<li>Paste your <b>Private Key</b> (base58-encoded, 64-byte secret).</li>"
        "</ul>"
        "<p><b>Warning:</b> Keep your private key private. Anyone with it can control your funds.</p>");

  // This page is assembled at run time because the address sits in the middle of it: the first
  // body() ends inside an open code element and the second begins by closing it. Edit the two
  // halves together, or the markup no longer balances.
  if (topic_id == QLatin1String(FUND_WALLET_TOPIC)) {
    // An empty address, which is also the default argument, shows this placeholder instead of an
    // empty code element.
    const QString shown = address_html.isEmpty() ? QString::fromUtf8("— not set —") : address_html;
    // The address is joined in as it stands, so a "<" in it would be read as the start of a tag.
    return heading("Fund Your Wallet") +
           body("<p>Your wallet must hold a small amount of SOL (e.g., 0.1 SOL) to pay rent/fees.</p>"
                "<ol>"
                "<li>Copy your address: <code>") +
           shown +
           body("</code></li>"
                "<li>From an exchange or another wallet, withdraw/send SOL to this address.</li>"
                "<li>Wait a few seconds, then click <i>Connect Wallet</i> again.</li>"
                "</ol>"
                "<p>You can also use the app’s funding pop-up (with QR / Solana Pay deep-link).</p>");
  }

  // The heading inside the page is independent of the window title, which reads "Connect Your
  // Wallet" for this id.
  if (topic_id == QLatin1String("connect-wallet"))
    return heading("Connect Wallet") + body(
        "<p>Select a wallet from the dropdown and click <i>Connect Wallet</i>. The app will:</p>"
        "<ul>"
        "<li>Verify your SOL balance.</li>"
        "<li>Create your VELK token account (ATA) if it doesn’t exist yet.</li>"
        "<li>Register your wallet with the VELK mining program.</li>"
        "</ul>");

  if (topic_id == QLatin1String("lock-referrer"))
    return heading("Lock Referrer (Optional)") + body(
        "<p>If you were invited by another miner, you can lock their address as your referrer:</p>"
        "<ul>"
        "<li>Paste your referrer’s public key (Solana address).</li>"
        "<li>Click <i>Lock Referrer On-Chain</i>.</li>"
        "</ul>"
        "<p><b>Rewards:</b></p>"
        "<ul>"
        "<li><b>You</b> earn an extra <b>+3 VELK</b> on top of your normal mining reward whenever you solve a "
        "challenge.</li>"
        "<li><b>Your referrer</b> also earns <b>+3 VELK</b> whenever you mine successfully.</li>"
        "</ul>"
        "<p><b>Note:</b> This action is permanent and cannot be undone. If you don’t have a referrer, you can "
        "skip this step.</p>");

  // The suggested values give a priority fee of price times limit: 5,000 × 200,000 = 1,000,000,000
  // micro-lamports, or 1,000 lamports (0.000001 SOL). At 25k with the same limit it is 5,000
  // lamports.
  if (topic_id == QLatin1String("priority-fees"))
    return heading("Priority Fees — what they are and how to use them") + body(
        "<p>On Solana, every transaction uses <b>compute units (CU)</b>. During congestion, a small tip helps "
        "your transaction land faster.</p>"
        "<ul>"
        "<li><b>μ-lamports/CU (price):</b> the tip per compute unit.</li>"
        "<li><b>CU limit:</b> a safe upper bound of compute your tx can use. If too low, you may get a "
        "compute-budget error.</li>"
        "</ul>"
        "<p><b>Start with:</b> 5,000 μ/CU and 200,000 CU limit. Raise to 10k–25k μ/CU if confirmations "
        "lag.</p>");

  if (topic_id == QLatin1String("mining"))
    return heading("Start Mining") + body(
        "<ul>"
        "<li>Click <i>Start Mining</i> to begin solving VELK challenges.</li>"
        "<li>Mining uses CPU/GPU cycles to find valid nonces and submit them on-chain.</li>"
        "<li>Keep at least a small buffer of SOL in your wallet for fees.</li>"
        "<li>If a nonce becomes stale, the miner retries automatically.</li>"
        "</ul>");

  if (topic_id == QLatin1String("send-tokens"))
    return heading("Send Tokens") + body(
        "<p>You can send both SOL and VELK tokens:</p>"
        "<ol>"
        "<li>Select <b>SOL</b> or <b>VELK</b>.</li>"
        "<li>Enter the recipient’s public key.</li>"
        "<li>Enter the amount.</li>"
        "<li>Click <i>Send</i> to complete the transfer.</li>"
        "</ol>"
        "<p><b>Warning:</b> Transactions are permanent. Double-check addresses before sending.</p>");

  // These emoji lie outside the basic plane, so each becomes a surrogate pair of two QChars in the
  // resulting string.
  if (topic_id == QLatin1String("secrets"))
    return heading("Secrets &amp; Recovery") + body(
        "<p>You can reveal or copy sensitive information in <i>Settings → Secrets</i>:</p>"
        "<ul>"
        "<li>👁 Show or 🙈 Hide recovery phrase/private key.</li>"
        "<li>📋 Copy to clipboard for backup.</li>"
        "</ul>"
        "<p><b>Never</b> share your private key or recovery phrase with anyone. This information gives full "
        "control over your funds.</p>");

  if (topic_id == QLatin1String("delete-wallet"))
    return heading("Delete a Wallet") + body(
        "<p>Deleting removes the wallet file permanently from your system.</p>"
        "<p><b>Before deleting:</b></p>"
        "<ul>"
        "<li>Backup your <b>public key</b>, <b>private key</b>, and <b>recovery phrase</b>.</li>"
        "<li>Understand that deletion <u>cannot be undone</u>.</li>"
        "</ul>"
        "<p>This option is for cleaning unused wallets only.</p>");

  // Unknown and empty ids end here. The page has no heading, and topic_title answers such ids with
  // "More Info", so the dialog still has something to show.
  return body("<p>No content for this topic.</p>");
}

}  // namespace velk::help
