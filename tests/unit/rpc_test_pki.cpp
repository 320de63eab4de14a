/*
 * Builds short-lived X.509 certificates in memory, a self-signed CA and server certificates signed
 * by it, and returns them as PEM text. Between calls a CA exists only as its PEM pair, which is
 * parsed back into OpenSSL objects when it has to sign. Both kinds start from one helper that sets
 * key, validity and subject, then receive issuer and extensions, and are signed last because the
 * signature covers all of that.
 */
#include "rpc_test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace velk::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The bytes belong to the BIO and carry no terminator, so they are copied out by length before the
// caller's Bio frees them.
std::string bio_text(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_pem(X509* x) {
  Bio b(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(b.get(), x) == 1, "write cert");
  return bio_text(b.get());
}

std::string key_pem(EVP_PKEY* k) {
  Bio b(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
  return bio_text(b.get());
}

Key read_key(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Key k(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  check(k != nullptr, "read key");
  return k;
}

Cert read_cert(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr), X509_free);
  check(c != nullptr, "read cert");
  return c;
}

void add_ext(X509* issuer, X509* subject, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets values such as hash and keyid be computed from the subject's and issuer's
  // certificates.
  X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(subject, ext, -1);
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& cn, long serial) {
  Cert x(X509_new(), X509_free);
  check(x != nullptr, "new cert");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
  // Starting an hour in the past keeps the certificate valid when clocks differ slightly.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 7 * 86400);
  X509_set_pubkey(x.get(), key);
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  return x;
}

long next_serial() {
  static long serial = 1000;
  return ++serial;
}

}  // namespace

TestCa make_test_ca(const std::string& common_name) {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "CA key");
  Cert x = new_cert(key.get(), common_name, next_serial());
  // Issuer and subject are the same name, which together with signing by its own key makes this a
  // self-signed root.
  X509_set_issuer_name(x.get(), X509_get_subject_name(x.get()));
  add_ext(x.get(), x.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(x.get(), x.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(x.get(), x.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(x.get(), key.get(), EVP_sha256()) > 0, "sign CA");
  return {cert_pem(x.get()), key_pem(key.get())};
}

TestServerCert make_test_server_cert(const TestCa& ca, const std::string& dns_name) {
  Key ca_key = read_key(ca.key_pem);
  Cert ca_cert = read_cert(ca.cert_pem);
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "server key");
  Cert x = new_cert(key.get(), dns_name, next_serial());
  X509_set_issuer_name(x.get(), X509_get_subject_name(ca_cert.get()));
  add_ext(ca_cert.get(), x.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(ca_cert.get(), x.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(ca_cert.get(), x.get(), NID_ext_key_usage, "serverAuth");
  // Clients match the host name against this entry, so the common name alone would not do.
  add_ext(ca_cert.get(), x.get(), NID_subject_alt_name, ("DNS:" + dns_name).c_str());
  // This copies the CA's subject key identifier, so the CA must have been made with one.
  add_ext(ca_cert.get(), x.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(x.get(), ca_key.get(), EVP_sha256()) > 0, "sign server cert");
  // The chain needs the leaf first and its issuer after it.
  return {cert_pem(x.get()) + ca.cert_pem, key_pem(key.get())};
}

}  // namespace velk::test
