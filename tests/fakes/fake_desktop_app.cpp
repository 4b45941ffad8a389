// A stand-in for the desktop apps the observers start (copied into a test install tree as
// "Trae CN.exe" or "DeepSeek Harness.exe"). Started with "--remote-debugging-port=N" it serves a
// DevTools target list on 127.0.0.1:N; without it, it only runs. Scripted by the environment:
//   DV_FAKE_APP_RECORD       a file that gets one line: its pid, then its arguments, tab-separated
//   DV_FAKE_APP_READY_AFTER  the first N-1 list requests get an empty list (default 1)
//   DV_FAKE_APP_TITLE        the page's title (default "Agent")
//   DV_FAKE_APP_WS_PORT      the port its webSocketDebuggerUrl names (default its own)
//   DV_FAKE_APP_LIFETIME_S   it ends after this many seconds (default 120), so none outlives a test
// The page it lists follows its own file name: the DeepSeek app's main page, else Trae's Agent page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string target_list(int port, bool deepseek) {
  const std::string ws_port = env_or("DV_FAKE_APP_WS_PORT", std::to_string(port));
  const std::string socket = "ws://127.0.0.1:" + ws_port + "/devtools/page/F00D";
  if (deepseek)
    return R"([{"type":"service_worker","url":"dsh-app://app/"},{"type":"page","title":"DeepSeek","url":"dsh-app://app/","webSocketDebuggerUrl":")" +
           socket + R"("}])";
  return R"([{"type":"page","title":"Home","url":"file:///app/index.html","webSocketDebuggerUrl":")" + socket +
         R"("},{"type":"page","title":")" + env_or("DV_FAKE_APP_TITLE", "Agent") +
         R"(","url":"file:///app/solo-lite.html#agent","webSocketDebuggerUrl":")" + socket + R"("}])";
}

void answer(int client, const std::string& body) {
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const bool deepseek = self == "DeepSeek Harness.exe";
  int port = 0;
  std::string args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args += "\t" + arg;
    if (arg.rfind("--remote-debugging-port=", 0) == 0) port = std::atoi(arg.c_str() + 24);
  }
  if (const char* record = std::getenv("DV_FAKE_APP_RECORD"))
    std::ofstream(record, std::ios::app) << ::getpid() << args << "\n";

  const auto end =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(env_or("DV_FAKE_APP_LIFETIME_S", "120")));
  const auto left_ms = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
  };
  if (port == 0) {
    while (left_ms() > 0) ::poll(nullptr, 0, left_ms());
    return 0;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) return 3;

  const int ready_after = std::stoi(env_or("DV_FAKE_APP_READY_AFTER", "1"));
  int lists = 0;
  while (left_ms() > 0) {
    pollfd pfd{listener, POLLIN, 0};
    if (::poll(&pfd, 1, left_ms()) <= 0) continue;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
      pollfd cp{client, POLLIN, 0};
      if (::poll(&cp, 1, 2000) <= 0) break;
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    if (request.rfind("GET /json/list", 0) == 0)
      answer(client, ++lists >= ready_after ? target_list(port, deepseek) : "[]");
    else
      answer(client, "{}");
    ::close(client);
  }
  return 0;
}
