#pragma once
// The local HTTPS download host (tools/download-host) for native tests: a tree served under a test
// CA on a free loopback port, a per-path script, manifests signed with a key pair made for the
// test, and the download settings that point the program at it (the URLs and the origin check stay
// those of the real host name).
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "downloads/download_settings.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace dv::test {

// A fresh Ed25519 key pair that signs manifests as the publisher does.
class ManifestSigner {
 public:
  ManifestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
  }
  std::string public_key_base64() const {
    std::string raw(32, '\0');
    size_t n = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &n);
    return base64_encode(raw);
  }
  // The raw 64-byte signature.
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string sig(64, '\0');
    size_t n = sig.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      throw std::runtime_error("Ed25519 signing failed");
    return sig;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

class DownloadHost {
 public:
  // `name` is the host name its certificate is for; the settings' download host.
  explicit DownloadHost(std::string name = "dl.test")
      : name_(std::move(name)),
        host_(std::filesystem::path(DV_BINARY_DIR) / "tools" / "download-host" / "download-host",
              {"--root", (dir_.path / "root").string(), "--dir", (dir_.path / "state").string(), "--host", name_,
               "--script", (dir_.path / "script.json").string()}) {
    std::filesystem::create_directories(dir_.path / "root");
    const auto ready = host_.wait_for([](const std::string& l) { return l.rfind("ready ", 0) == 0; });
    if (!ready) throw std::runtime_error("the download host did not start");
    const Json info = Json::parse(ready->substr(6));
    port_ = info["port"].get<int>();
    ca_ = info["ca"].get<std::string>();
    connect_to_ = info["connectTo"].get<std::string>();
  }

  // Writes an object of the host; `key` is its object key ("Dorvalink/...").
  void put(const std::string& key, std::string_view bytes) {
    const auto file = dir_.path / "root" / key;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The object and its detached signature "<key>.sig" (base64 and a final line break).
  void put_signed(const std::string& key, std::string_view bytes) {
    put(key, bytes);
    put(key + ".sig", base64_encode(signer.sign(bytes)) + "\n");
  }
  // Replaces the per-path script (see tools/download-host/README.md); read again on every request.
  void script(const Json& paths) {
    const auto tmp = dir_.path / "script.json.tmp";
    std::ofstream(tmp, std::ios::trunc) << paths.dump();
    std::filesystem::rename(tmp, dir_.path / "script.json");
  }
  // Requests the host has received for this object key so far.
  int requests(const std::string& key) {
    const std::string synced = "synced " + std::to_string(++syncs_);
    host_.command("sync " + std::to_string(syncs_));
    if (!host_.wait_for([&](const std::string& l) { return l == synced; }))
      throw std::runtime_error("the download host did not answer");
    int n = 0;
    for (const auto& l : host_.lines()) n += l == "GET /" + key;
    return n;
  }

  downloads::DownloadSettings settings() const {
    downloads::DownloadSettings s;
    s.host = name_;
    s.manifest_key = signer.public_key_base64();
    s.ca_file = ca_;
    s.connect_to = connect_to_;
    return s;
  }
  int port() const { return port_; }
  const std::string& ca_file() const { return ca_; }
  const std::string& connect_to() const { return connect_to_; }
  const std::filesystem::path& folder() const { return dir_.path; }

  ManifestSigner signer;

 private:
  std::string name_;
  TempDir dir_;
  ChildProcess host_;
  int port_ = 0;
  int syncs_ = 0;
  std::string ca_, connect_to_;
};

}  // namespace dv::test
