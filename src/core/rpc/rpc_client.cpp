#include "core/rpc/rpc_client.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "core/async/sleep.h"
#include "core/async/timeout.h"
#include "core/crypto/base58.h"
#include "core/rpc/node_router.h"
#include "core/rpc/rpc_message.h"
#include "core/rpc/rpc_shapes.h"
#include "core/rpc/rpc_transport.h"
#include "core/rpc/rpc_url.h"
#include "core/solana/base64.h"

namespace asio = boost::asio;
using json = nlohmann::json;

namespace velk {

using namespace rpc;

namespace {

// Turns the node's error answer to a request that was re-sent into a
// result, or leaves it an error (nullopt).
using ResentAnswer = std::function<std::optional<json>(const RpcError&)>;

// Tells the nodes, however the reading of a reply ends, that its node answered.
class NodeAnswer {
 public:
  NodeAnswer(NodeRouter& nodes, std::size_t node, bool counts) : nodes_(nodes), node_(node), counts_(counts) {}
  ~NodeAnswer() {
    if (!counts_) return;
    try {
      nodes_.answered(node_, slot);
    } catch (...) {
    }
  }
  NodeAnswer(const NodeAnswer&) = delete;
  NodeAnswer& operator=(const NodeAnswer&) = delete;
  std::optional<std::uint64_t> slot;

 private:
  NodeRouter& nodes_;
  std::size_t node_;
  bool counts_;
};

}  // namespace

struct RpcClient::Impl : std::enable_shared_from_this<RpcClient::Impl> {
  Impl(asio::any_io_executor ex, std::string url_text, RpcOptions options, LogSink log)
      : url(std::move(url_text)),
        options(std::move(options)),
        nodes(std::make_shared<NodeRouter>(std::move(ex), url, this->options, std::move(log))) {}

  asio::awaitable<json> call(std::string method, json params, ResentAnswer on_resent = nullptr,
                             const ElementSink* list_sink = nullptr);

  const std::string url;
  const RpcOptions options;
  std::shared_ptr<NodeRouter> nodes;
  std::atomic<bool> closed{false};
  std::atomic<std::uint64_t> next_id{1};
};

asio::awaitable<json> RpcClient::Impl::call(std::string method, json params, ResentAnswer on_resent,
                                            const ElementSink* list_sink) {
  auto self = shared_from_this();
  if (closed.load()) throw RpcTransportError("RPC client closed");
  const std::uint64_t id = next_id.fetch_add(1);
  const std::string body = build_request(id, method, params);
  const auto deadline = Clock::now() + options.call_timeout;

  RoutedReply routed = co_await nodes->post(body, deadline, method);
  HttpReply& r = routed.reply;
  const std::string what = "RPC " + method + " to " + routed.where;
  // Whatever it said (but busy), the node answered; a reply's context names its slot.
  NodeAnswer answered(*nodes, routed.node, r.status != 429 && r.status != 503);
  // The call's time limit covers reading the reply too.
  ReplyReading reading{deadline, what + " timed out after " + format_duration(options.call_timeout), list_sink};
  // A copy may have reached a node that failed before its answer.
  if (!(r.resent || routed.moved_on) || !on_resent) {
    json result = parse_reply(what, method, id, r.status, r.reason, r.body, reading);
    answered.slot = context_slot(result);
    co_return result;
  }
  std::optional<json> answer;
  try {
    answer = parse_reply(what, method, id, r.status, r.reason, r.body, reading);
    answered.slot = context_slot(*answer);
  } catch (const RpcError& e) {
    answer = on_resent(e);
    if (!answer) throw;
  }
  co_return std::move(*answer);
}

RpcClient::RpcClient(asio::any_io_executor executor, std::string url, RpcOptions options, LogSink log)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(url), std::move(options), std::move(log))) {}

// Calls still running hold Impl themselves; closing here drops the idle connections without
// waiting for those calls.
RpcClient::~RpcClient() { close(); }

const std::string& RpcClient::url() const noexcept { return impl_->url; }
const RpcOptions& RpcClient::options() const noexcept { return impl_->options; }

std::size_t RpcClient::node_count() const noexcept { return impl_->nodes->size(); }
std::string RpcClient::current_node() const { return impl_->nodes->current_label(); }

void RpcClient::close() {
  impl_->closed.store(true);
  impl_->nodes->close();
}

bool RpcClient::closed() const noexcept { return impl_->closed.load(); }

asio::awaitable<json> RpcClient::call(std::string method, json params) {
  // A copy in this coroutine's frame, so the state survives even if the RpcClient is destroyed
  // during the wait.
  auto impl = impl_;
  json result = co_await impl->call(std::move(method), std::move(params));
  co_return result;
}

// False means a reply other than "ok". A node that answers with an error, or can't be reached,
// makes this throw instead.
asio::awaitable<bool> RpcClient::get_health() {
  json r = co_await call("getHealth", json());
  co_return r.is_string() && r.get<std::string>() == "ok";
}

asio::awaitable<std::uint64_t> RpcClient::get_balance(Pubkey address) {
  const std::string m = "getBalance";
  json params = json::array({address.to_base58(), {{"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  co_return as_u64(value_of(r, m), "value", m);
}

asio::awaitable<std::optional<AccountInfo>> RpcClient::get_account_info(Pubkey address) {
  const std::string m = "getAccountInfo";
  json params = json::array({address.to_base58(), {{"encoding", "base64"}, {"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  if (v.is_null()) co_return std::nullopt;
  co_return parse_account(v, m);
}

asio::awaitable<LatestBlockhash> RpcClient::get_latest_blockhash() {
  const std::string m = "getLatestBlockhash";
  json params = json::array({{{"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  LatestBlockhash b;
  b.blockhash = as_string(member(v, "blockhash", m), "blockhash", m);
  Bytes raw;
  try {
    raw = base58_decode(b.blockhash);
  } catch (const std::exception& e) {
    bad_shape(m, std::string("blockhash: ") + e.what());
  }
  if (raw.size() != 32) bad_shape(m, "blockhash is not 32 bytes");
  std::copy(raw.begin(), raw.end(), b.bytes.begin());
  b.last_valid_block_height = as_u64(member(v, "lastValidBlockHeight", m), "lastValidBlockHeight", m);
  co_return b;
}

asio::awaitable<std::string> RpcClient::send_transaction(Bytes signed_transaction) {
  const std::string m = "sendTransaction";
  json params = json::array({base64_encode(signed_transaction),
                                         {{"encoding", "base64"},
                                          {"skipPreflight", false},
                                          {"preflightCommitment", impl_->options.commitment}}});
  // A copy sent on a kept-alive connection that dropped before its answer may
  // have landed; the node then refuses the re-sent one as already processed,
  // which is that transaction's success, not a failure.
  ResentAnswer landed = [sig = first_signature(signed_transaction)](const RpcError& e) -> std::optional<json> {
    if (sig.empty() || !says_already_processed(e)) return std::nullopt;
    return json(sig);
  };
  auto impl = impl_;
  json r = co_await impl->call(m, std::move(params), std::move(landed));
  std::string sig = as_string(r, "result", m);
  check_signature_text(sig, m);
  co_return sig;
}

asio::awaitable<std::vector<std::optional<SignatureStatus>>> RpcClient::get_signature_statuses(
    std::vector<std::string> signatures) {
  const std::string m = "getSignatureStatuses";
  // Restricts the node to its cache of recent statuses, so an old transaction may come back as
  // null. The signatures are copied, not moved, as their number is compared with the reply below.
  json params = json::array({signatures, {{"searchTransactionHistory", false}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  // Entries are matched to signatures by position alone, so a reply of another length can't be
  // used.
  if (!v.is_array() || v.size() != signatures.size()) bad_shape(m, "'value' does not hold one entry per signature");
  std::vector<std::optional<SignatureStatus>> out;
  for (const auto& s : v) out.push_back(parse_status(s, m));
  co_return out;
}

asio::awaitable<std::optional<SignatureStatus>> RpcClient::get_signature_status(std::string signature) {
  std::vector<std::string> one;
  one.push_back(std::move(signature));
  auto all = co_await get_signature_statuses(std::move(one));
  // front() exists because the call above throws unless it got one entry for the one signature.
  co_return std::move(all.front());
}

asio::awaitable<std::uint64_t> RpcClient::get_block_height() {
  const std::string m = "getBlockHeight";
  json params = json::array({{{"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  co_return as_u64(r, "result", m);
}

asio::awaitable<std::optional<TransactionInfo>> RpcClient::get_transaction(std::string signature) {
  const std::string m = "getTransaction";
  json params = json::array({signature,
                                         {{"encoding", "json"},
                                          {"commitment", impl_->options.commitment},
                                          {"maxSupportedTransactionVersion", 0}}});
  json r = co_await call(m, std::move(params));
  if (r.is_null()) co_return std::nullopt;
  if (!r.is_object()) bad_shape(m, "result is not an object");
  TransactionInfo t;
  t.slot = as_u64(member(r, "slot", m), "slot", m);
  if (auto meta = r.find("meta"); meta != r.end() && meta->is_object()) {
    if (auto e = meta->find("err"); e != meta->end()) t.err = *e;
    if (auto logs = meta->find("logMessages"); logs != meta->end() && logs->is_array())
      for (const auto& line : *logs)
        if (line.is_string()) t.logs.push_back(line.get<std::string>());
  }
  t.raw = std::move(r);
  co_return t;
}

asio::awaitable<std::optional<std::uint64_t>> RpcClient::get_fee_for_message(Bytes message) {
  const std::string m = "getFeeForMessage";
  json params = json::array({base64_encode(message), {{"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  if (v.is_null()) co_return std::nullopt;
  co_return as_u64(v, "value", m);
}

asio::awaitable<std::uint64_t> RpcClient::get_minimum_balance_for_rent_exemption(std::uint64_t data_len) {
  const std::string m = "getMinimumBalanceForRentExemption";
  json params = json::array({data_len, {{"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  co_return as_u64(r, "result", m);
}

asio::awaitable<std::optional<TokenAmount>> RpcClient::get_token_account_balance(Pubkey token_account) {
  const std::string m = "getTokenAccountBalance";
  json params = json::array({token_account.to_base58(), {{"commitment", impl_->options.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  if (v.is_null()) co_return std::nullopt;
  TokenAmount t;
  t.amount = as_string(member(v, "amount", m), "amount", m);
  const auto decimals = as_u64(member(v, "decimals", m), "decimals", m);
  if (decimals > 255) bad_shape(m, "'decimals' out of range");
  t.decimals = static_cast<std::uint8_t>(decimals);
  if (auto ui = v.find("uiAmount"); ui != v.end() && !ui->is_null()) {
    if (!ui->is_number()) bad_shape(m, "'uiAmount' is not a number");
    t.ui_amount = ui->get<double>();
  }
  if (auto s = v.find("uiAmountString"); s != v.end() && s->is_string()) t.ui_amount_string = s->get<std::string>();
  co_return t;
}

namespace {

json program_accounts_config(const std::string& commitment, const std::vector<MemcmpFilter>& filters,
                             std::optional<std::uint64_t> data_size) {
  json config = {{"encoding", "base64"}, {"commitment", commitment}};
  json f = json::array();
  if (data_size) f.push_back({{"dataSize", *data_size}});
  for (const auto& flt : filters)
    f.push_back({{"memcmp", {{"offset", flt.offset}, {"bytes", base58_encode(flt.bytes)}}}});
  if (!f.empty()) config["filters"] = std::move(f);
  return config;
}

// The listing itself: a plain array, or {"context", "value"} from nodes asked
// withContext. Its elements went to the sink; what is left must be a list.
void check_listing(const json& r, const std::string& m) {
  const json& list = r.is_object() ? value_of(r, m) : r;
  if (!list.is_array()) bad_shape(m, "result is not an array");
}

}  // namespace

asio::awaitable<std::vector<ProgramAccount>> RpcClient::get_program_accounts(Pubkey program,
                                                                             std::vector<MemcmpFilter> filters) {
  const std::string m = "getProgramAccounts";
  json params = json::array({program.to_base58(), program_accounts_config(impl_->options.commitment, filters, {})});
  // Each listed account is read as it arrives: the whole listing as one
  // document would cost many times the reply.
  std::vector<ProgramAccount> out;
  ElementSink sink = [&out, &m](json&& entry) {
    ProgramAccount pa;
    pa.pubkey = as_pubkey(member(entry, "pubkey", m), "pubkey", m);
    pa.account = parse_account(member(entry, "account", m), m);
    out.push_back(std::move(pa));
  };
  auto impl = impl_;
  json r = co_await impl->call(m, std::move(params), nullptr, &sink);
  check_listing(r, m);
  co_return out;
}

asio::awaitable<std::vector<AccountKey>> RpcClient::get_program_account_keys(Pubkey program,
                                                                             std::vector<MemcmpFilter> filters,
                                                                             std::optional<std::uint64_t> data_size) {
  const std::string m = "getProgramAccounts";
  json config = program_accounts_config(impl_->options.commitment, filters, data_size);
  config["dataSlice"] = {{"offset", 0}, {"length", 0}};
  json params = json::array({program.to_base58(), std::move(config)});
  std::vector<AccountKey> out;
  ElementSink sink = [&out, &m](json&& entry) {
    AccountKey k;
    k.pubkey = as_pubkey(member(entry, "pubkey", m), "pubkey", m);
    const json& account = member(entry, "account", m);
    if (!account.is_object()) bad_shape(m, "'account' is not an object");
    if (auto s = account.find("space"); s != account.end() && s->is_number_unsigned()) k.space = s->get<std::uint64_t>();
    out.push_back(k);
  };
  auto impl = impl_;
  json r = co_await impl->call(m, std::move(params), nullptr, &sink);
  check_listing(r, m);
  co_return out;
}

asio::awaitable<SignatureStatus> RpcClient::confirm_transaction(std::string signature, std::chrono::milliseconds limit,
                                                                std::uint64_t last_valid_block_height) {
  auto poll = [this, signature, last_valid_block_height]() -> asio::awaitable<SignatureStatus> {
    for (;;) {
      try {
        auto status = co_await get_signature_status(signature);
        if (status) {
          if (!status->succeeded()) throw Error("Transaction " + signature + " failed: " + status->err_text());
          if (reaches(*status, impl_->options.commitment)) co_return *status;
        } else if (last_valid_block_height != 0) {
          const auto height = co_await get_block_height();
          if (height > last_valid_block_height)
            throw Error("Transaction " + signature + " expired: block height " + std::to_string(height) +
                        " passed " + std::to_string(last_valid_block_height));
        }
      } catch (const RpcTransportError&) {
        // A passing network fault: the time limit decides.
      } catch (const TimeoutError&) {
      }
      co_await sleep_for(impl_->options.confirm_poll);
    }
  };
  SignatureStatus status = co_await with_timeout(poll(), limit, "Confirmation of " + signature);
  co_return status;
}

}  // namespace velk
