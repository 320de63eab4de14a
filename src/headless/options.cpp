#include "headless/options.h"

#include <cctype>
#include <exception>
#include <set>

#include "core/flows/fees.h"
#include "core/rpc/node_list.h"

#ifndef VELK_VERSION
#define VELK_VERSION "0.0.0"
#endif

namespace velk::headless {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Each URL of the list checked as the RPC client checks it; the text itself
// goes on as written, as VELK_RPC_URL would.
void check_rpc_list(const std::string& text) {
  if (trim(text).empty()) throw UsageError("--rpc needs at least one URL");
  try {
    (void)rpc::split_node_list(text);
  } catch (const std::exception& e) {
    throw UsageError(std::string("--rpc: ") + e.what());
  }
}

// A compute-unit price or limit, read as the fee form reads it.
std::uint64_t fee_value(const std::string& option, const std::string& text, bool is_price) {
  const FeeForm form = is_price ? parse_fee_form(text, "1") : parse_fee_form("1", text);
  switch (form.verdict) {
    case FeeForm::Verdict::Ok: return is_price ? form.price : form.limit;
    case FeeForm::Verdict::NotPositive:
      throw UsageError(option + ": '" + text + "' is not a positive whole number");
    case FeeForm::Verdict::Invalid: break;
  }
  throw UsageError(option + ": " + form.error);
}

const std::set<std::string, std::less<>> kValueOptions{"--wallet",   "--threads",  "--rpc",      "--mint",
                                                        "--cu-price", "--cu-limit", "--fee-mode", "--cu-price-cap",
                                                        "--password-file"};

// The fee form's modes by the names the settings file gives them.
FeeMode fee_mode_value(const std::string& text) {
  std::string key(trim(text));
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const auto mode = fee_mode_from_key(key)) return *mode;
  throw UsageError("--fee-mode: '" + text + "' is not one of fixed, low, medium, high");
}

}  // namespace

bool wants_headless(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i] ? argv[i] : "";
    if (a == "--headless" || a == "--help" || a == "-h" || a == "--version" || a == "--paths") return true;
  }
  return false;
}

HeadlessOptions parse_headless_options(const std::vector<std::string>& args, int cores) {
  HeadlessOptions o;
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--headless") continue;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return o;
    }
    if (arg == "--version") {
      o.version = true;
      return o;
    }
    if (arg == "--paths") {
      o.paths = true;
      return o;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (!kValueOptions.contains(name)) {
      if (arg.rfind("-", 0) == 0) throw UsageError("unknown option '" + name + "'");
      throw UsageError("unexpected argument '" + arg + "'");
    }
    if (!value) {
      // A following option is a forgotten value, not the value.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    if (!seen.insert(name).second) throw UsageError(name + " is given twice");

    const std::string& v = *value;
    if (name == "--wallet") {
      if (trim(v).empty()) throw UsageError("--wallet needs a wallet name");
      o.wallet = v;
    } else if (name == "--threads") {
      try {
        o.threads = parse_mining_threads(v, cores);
      } catch (const std::exception& e) {
        throw UsageError("--threads '" + v + "': " + e.what());
      }
    } else if (name == "--rpc") {
      check_rpc_list(v);
      o.rpc_url = v;
    } else if (name == "--mint") {
      try {
        o.mint = Pubkey::from_base58(v);
      } catch (const std::exception& e) {
        throw UsageError("--mint: '" + v + "' is not an address: " + e.what());
      }
    } else if (name == "--cu-price") {
      o.cu_price = fee_value(name, v, true);
    } else if (name == "--cu-limit") {
      o.cu_limit = fee_value(name, v, false);
    } else if (name == "--fee-mode") {
      o.fee_mode = fee_mode_value(v);
    } else if (name == "--cu-price-cap") {
      o.cu_price_cap = fee_value(name, v, true);
    } else if (name == "--password-file") {
      if (v.empty()) throw UsageError("--password-file needs a file name");
      o.password_file = v;
    }
  }
  return o;
}

AppConfig headless_config(const HeadlessOptions& options, const EnvLookup& env) {
  // A variable that an option replaces is not read at all: a bad value there
  // cannot fail a command line that overrides it.
  const EnvLookup visible = [&](const char* name) -> std::optional<std::string> {
    const std::string_view n(name);
    if ((n == "VELK_RPC_URL" && options.rpc_url) || (n == "VELK_MINT" && options.mint) ||
        (n == "VELK_MINING_THREADS" && options.threads))
      return std::nullopt;
    return env(name);
  };
  AppConfig cfg;
  try {
    cfg = config_from_env(visible);
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
  if (options.rpc_url) {
    cfg.rpc_url = *options.rpc_url;
    cfg.rpc_url_given = true;
  }
  if (options.mint) cfg.velk_mint = *options.mint;
  if (options.threads) cfg.mining_threads = *options.threads;
  return cfg;
}

std::string version_text() { return std::string("velk-miner ") + VELK_VERSION; }

std::string help_text() {
  return "Usage: velk-miner [--headless [OPTION]...]\n"
         "\n"
         "Without --headless, opens the window. With it, mines VELK without a window or a\n"
         "display: connects the wallet, registers it when needed, mines and claims, and\n"
         "writes the log to standard output, with a status line every 10 seconds.\n"
         "SIGINT or SIGTERM stops it.\n"
         "\n"
         "Options (the variable beside an option is read when the option is not given):\n"
         "  --wallet NAME        the wallet file NAME(.json) of the wallets folder, or the\n"
         "                       wallet shown as NAME; default: the active wallet\n"
         "  --threads N          hashing threads, 1 to the logical cores\n"
         "                       (VELK_MINING_THREADS; default: the saved setting)\n"
         "  --rpc URL[,URL...]   the node(s) to talk to, in order of preference; the next\n"
         "                       is used when one fails or falls behind (VELK_RPC_URL;\n"
         "                       default: the saved list, else\n"
         "                       https://api.mainnet-beta.solana.com)\n"
         "  --mint ADDRESS       the VELK token's mint (VELK_MINT)\n"
         "  --cu-price N         priority fee price in micro-lamports per compute unit\n"
         "  --cu-limit N         compute-unit limit of each claim\n"
         "                       (both default to the fee settings last applied in the window)\n"
         "  --fee-mode MODE      fixed, or low, medium, high: the 25th, 50th or 75th\n"
         "                       percentile of the node's recent priority fees\n"
         "                       (a --cu-price wins; default: the window's saved mode)\n"
         "  --cu-price-cap N     the most an automatic price may be, in micro-lamports\n"
         "                       per compute unit (default: the window's, 100000)\n"
         "  --password-file FILE the password of a protected wallet: the file's first line\n"
         "                       (a password is never taken from the command line)\n"
         "  --help, -h           this text\n"
         "  --version            the program's version\n"
         "  --paths              where the program finds its files and keeps its data\n"
         "                       (exit status 1 when a resource file is missing)\n"
         "VELK_LOG_LEVEL (DEBUG, INFO, WARN, ERROR) filters the log as in the window;\n"
         "APPDATA names the folder that holds VELKMiner/ (default: the home folder).\n"
         "\n"
         "Exit status: 0 stopped by a signal or mining ended on-chain, 1 unexpected\n"
         "failure, 2 bad option or variable, 3 wallet missing or unusable, 4 node not\n"
         "reachable at start, 5 wallet without SOL.\n";
}

}  // namespace velk::headless
