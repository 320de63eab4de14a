#pragma once
// TLS of the RPC transport: the client context (system trust store plus an
// optional extra CA file, TLS 1.2 or later) and the peer checks of a stream.
// Verification is never switched off.
#include <memory>
#include <string>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/rpc/rpc_url.h"

namespace velk::rpc {

using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// Throws Error "TLS set-up failed: {why}".
std::unique_ptr<boost::asio::ssl::context> make_tls_context(const std::string& extra_ca_file);

// Sets the server name and the peer verification (chain and host name) of a
// fresh stream to `endpoint`. Why a certificate was refused goes to
// `verify_failure`, which must outlive the handshake.
void arm_tls_stream(TlsStream& stream, const Endpoint& endpoint, std::string& verify_failure);

}  // namespace velk::rpc
