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

}  // namespace dv
