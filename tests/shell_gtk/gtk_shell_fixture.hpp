#pragma once
// Runs the real GTK shell in the test process (on a PrivateXvfb), with pages given as text. The
// test's steps run on a thread of their own while the shell's loop runs; the shell ends when the
// steps have. GTK starts once per process and its display ends with the X server: CTest runs each
// of these tests in a process of its own (`--gtest_filter` one test when running the binary).
#include "core/embedded.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/private_xvfb.hpp"

#include <brotli/encode.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace dv::test {

// Pages as embedded assets: each file Brotli-compressed as the build does it.
class PageAssets {
 public:
  explicit PageAssets(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
      std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
      auto& stored = compressed_.emplace_back(size, '\0');
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const uint8_t*>(text.data()), &size,
                            reinterpret_cast<uint8_t*>(stored.data()));
      stored.resize(size);
      paths_.push_back(path);
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const auto& p = paths_[i];
      const std::string_view mime = p.ends_with(".html")  ? "text/html"
                                    : p.ends_with(".js")  ? "text/javascript"
                                    : p.ends_with(".css") ? "text/css"
                                                          : "text/plain";
      assets_.push_back({paths_[i],
                         mime,
                         {reinterpret_cast<const unsigned char*>(compressed_[i].data()), compressed_[i].size()},
                         files.at(p).size()});
    }
  }
  std::span<const embed::Asset> assets() const { return assets_; }

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> compressed_;
  std::vector<embed::Asset> assets_;
};

// One main window showing `pages`, under the identity and policy every shell test uses.
inline shell::Context page_context(const PageAssets& pages, std::string title) {
  shell::Context context;
  context.identity = {"Test", "com.dorvalink.test", "0"};
  context.csp = "default-src 'self'";
  context.assets = pages.assets();
  context.windows = {shell::WindowOptions{.label = "main", .title = std::move(title)}};
  return context;
}

// Runs the shell on this thread until `steps` (run on their own thread once the loop runs) return.
inline int run_shell(shell::Context context, shell::Handlers handlers, std::function<void(shell::App&)> steps) {
  auto user_setup = std::move(handlers.setup);
  handlers.setup = [user_setup, steps = std::move(steps)](shell::App& app) -> Expected<void> {
    if (user_setup)
      if (auto set_up = user_setup(app); !set_up) return set_up;
    std::thread([&app, steps] {
      steps(app);
      app.exit(0);
    }).detach();
    return {};
  };
  return shell::gtk::run(std::move(context), {}, std::move(handlers), {});
}

}  // namespace dv::test
