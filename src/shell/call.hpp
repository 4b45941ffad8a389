#pragma once
// A page's command call as the shell hands it to the dispatcher, with a reply that settles once.
#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace dv::shell {

using Bytes = std::vector<std::uint8_t>;

// The reply channel of one call. resolve/reject settle it; later settlements are ignored.
// A reply dropped unsettled rejects, so no page promise is left hanging.
class Reply {
 public:
  using Settle = std::function<void(bool ok, Json value)>;

  Reply() = default;
  explicit Reply(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

  void resolve(Json value) const { settle(true, std::move(value)); }
  void reject(Json value) const { settle(false, std::move(value)); }
  bool settled() const { return !state_ || state_->done; }

 private:
  struct State {
    explicit State(Settle s) : settle(std::move(s)) {}
    ~State() {
      if (!done && settle) settle(false, Json("the command ended without a reply"));
    }
    Settle settle;
    bool done = false;
  };
  void settle(bool ok, Json value) const {
    if (!state_ || state_->done) return;
    state_->done = true;
    auto fn = std::move(state_->settle);
    fn(ok, std::move(value));
  }
  std::shared_ptr<State> state_;
};

using Body = std::variant<Json, Bytes>;  // a JSON object of arguments, or a raw byte body

struct CommandCall {
  std::string name;
  Body body = Json::object();
  std::string window;  // label of the webview that sent the call, set by the shell
  Reply reply;
};

}  // namespace dv::shell
