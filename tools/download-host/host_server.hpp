#pragma once
// The HTTPS server of the test download host: files under a root folder, each path's answer
// optionally scripted by a JSON file that is read again for every request.
#include <filesystem>
#include <functional>
#include <string>

namespace dlhost {

struct ServerOptions {
  std::filesystem::path root;
  std::filesystem::path script;  // empty: no scripting
  std::string cert_pem, key_pem;
  std::function<void(const std::string&)> log;  // one line per request: "GET <path>"
};

struct ServerState;

// Binds 127.0.0.1 on a free port and returns it; serve() then answers until the process ends.
class HostServer {
 public:
  explicit HostServer(ServerOptions options);
  ~HostServer();
  unsigned short port() const;
  void serve();

 private:
  ServerState* state_;
};

}  // namespace dlhost
