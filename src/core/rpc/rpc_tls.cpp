#include "core/rpc/rpc_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#ifdef _WIN32
// After OpenSSL's headers: wincrypt.h defines macros (X509_NAME, ...) that
// clash with OpenSSL's type names. Asio has already brought in windows.h.
#include <windows.h>
#include <wincrypt.h>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32")
#endif
#endif

#include "core/rpc/rpc_errors.h"

namespace ssl = boost::asio::ssl;

namespace velk::rpc {

std::unique_ptr<ssl::context> make_tls_context(const std::string& extra_ca_file) {
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  try {
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ctx->set_default_verify_paths();
#ifdef _WIN32
    // OpenSSL's default paths hold nothing on Windows: trust the system ROOT store.
    if (HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT")) {
      X509_STORE* x509_store = SSL_CTX_get_cert_store(ctx->native_handle());
      PCCERT_CONTEXT cert = nullptr;
      while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        const unsigned char* p = cert->pbCertEncoded;
        if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert->cbCertEncoded))) {
          X509_STORE_add_cert(x509_store, x);
          X509_free(x);
        }
      }
      CertCloseStore(store, 0);
    }
#endif
    if (!extra_ca_file.empty()) ctx->load_verify_file(extra_ca_file);
  } catch (const boost::system::system_error& e) {
    throw Error("TLS set-up failed: " + e.code().message());
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

void arm_tls_stream(TlsStream& stream, const Endpoint& endpoint, std::string& verify_failure) {
  if (!endpoint.host_is_ip && !SSL_set_tlsext_host_name(stream.native_handle(), endpoint.host.c_str()))
    throw RpcTransportError("TLS set-up for " + endpoint.host_header + " failed: cannot set the server name");
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback([check = ssl::host_name_verification(endpoint.host), failure = &verify_failure,
                              host = endpoint.host](bool preverified, ssl::verify_context& ctx) {
    X509_STORE_CTX* store = ctx.native_handle();
    if (!preverified) {
      if (failure->empty()) *failure = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
      return false;
    }
    const bool ok = check(preverified, ctx);
    if (!ok && failure->empty()) *failure = "certificate does not match host name " + host;
    return ok;
  });
}

}  // namespace velk::rpc
