// download-host: a local HTTPS download host for tests. It makes a fresh test CA and a certificate
// for the host name, listens on a free loopback port, prints one line
//   ready {"port":N,"host":"dl.test","ca":"<dir>/ca.pem","connectTo":"dl.test:443:127.0.0.1:N"}
// and then serves the files under --root, one line "GET <path>" per request. See README.md for the
// per-path script. It exits when its standard input closes (or on a signal).
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "host_server.hpp"
#include "test_ca.hpp"

namespace {

const char* kUsage = "usage: download-host --root DIR --dir DIR [--host NAME] [--script FILE]\n";

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::filesystem::path root, dir, script;
  std::string host = "dl.test";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::cerr << kUsage;
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--root")
      root = value;
    else if (arg == "--dir")
      dir = value;
    else if (arg == "--host")
      host = value;
    else if (arg == "--script")
      script = value;
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (root.empty() || dir.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    const auto certs = dlhost::make_test_certificates(host);
    std::filesystem::create_directories(dir);
    const auto ca_file = std::filesystem::absolute(dir / "ca.pem");
    std::ofstream(ca_file) << certs.ca_pem;

    std::mutex out_mutex;
    dlhost::HostServer server({root, script, certs.server_cert_pem, certs.server_key_pem, [&](const std::string& line) {
                                 std::lock_guard lock(out_mutex);
                                 std::cout << line << std::endl;
                               }});
    const auto port = std::to_string(server.port());
    {
      std::lock_guard lock(out_mutex);
      std::cout << "ready "
                << nlohmann::json{{"port", server.port()},
                                  {"host", host},
                                  {"ca", ca_file.string()},
                                  {"connectTo", host + ":443:127.0.0.1:" + port}}
                       .dump()
                << std::endl;
    }
    // Input line "sync N" prints "synced N": every request line printed before it was read comes
    // first, so a test that got its answers can count their request lines without a race.
    std::thread([&out_mutex] {
      for (std::string line; std::getline(std::cin, line);) {
        if (!line.starts_with("sync ")) continue;
        std::lock_guard lock(out_mutex);
        std::cout << "synced " << line.substr(5) << std::endl;
      }
      std::_Exit(0);
    }).detach();
    server.serve();
  } catch (const std::exception& e) {
    std::cerr << "download-host: " << e.what() << "\n";
    return 1;
  }
}
