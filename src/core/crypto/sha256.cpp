/*
 * Computes SHA-256 through OpenSSL's EVP interface, feeding the parts into one digest and turning
 * an OpenSSL failure into an Error.
 */
#include "core/crypto/sha256.h"

#include <openssl/evp.h>

#include <memory>

#include "core/util/error.h"

namespace velk {

Hash32 sha256_parts(std::initializer_list<ByteView> parts) {
  // The smart pointer frees the context on the throwing paths too.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw Error("SHA-256 unavailable");
  // Part boundaries leave no trace: "ab", "c" hashes like "a", "bc".
  for (auto p : parts)
    if (!p.empty() && EVP_DigestUpdate(ctx.get(), p.data(), p.size()) != 1) throw Error("SHA-256 failed");
  Hash32 out{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &n) != 1 || n != out.size()) throw Error("SHA-256 failed");
  return out;
}

Hash32 sha256(ByteView data) { return sha256_parts({data}); }

}  // namespace velk
