/*
 * Computes SHA-256 through OpenSSL's EVP interface, in one call or over pieces fed to a stream.
 * The stream's constructor opens the digest, update() adds bytes in order and finish() closes it;
 * a failure at these steps throws std::runtime_error.
 */
#include "core/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace dv {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest out{};
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr) || size != out.size())
    throw std::runtime_error("SHA-256 digest failed");
  return out;
}

struct Sha256Stream::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Context>()) {
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
}

// Defined here because unique_ptr's deleter needs Context complete, and the header only declares
// it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 digest failed");
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest out{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_->md, out.data(), &size) != 1 || size != out.size())
    throw std::runtime_error("SHA-256 digest failed");
  return out;
}

}  // namespace dv
