/*
 * Turns the text a page sends into a command name and a body, picks who answers it, and settles
 * the page's reply with a value or an error text. route is the way in: it parses the message,
 * handles the close guard itself, sends names containing a dot through admission to the built-in
 * operations, and hands the rest to the program's invoke handler. Built-in operations read their
 * arguments through BuiltinArgs, whose errors go back to the page as rejections.
 */
#include "shell/ipc.hpp"

#include "core/base64.hpp"
#include "core/expected.hpp"
#include "core/json_input.hpp"

#include <functional>
#include <map>

namespace dv::shell {
namespace {

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// Arguments of a built-in operation, with the same wording as the program's argument errors.
class BuiltinArgs {
 public:
  // Both arguments are kept as references, so an instance must not outlive them. close_guard
  // passes a temporary name, which lasts just long enough because the flag is read in the same
  // statement.
  BuiltinArgs(const std::string& operation, const Body& body) : operation_(operation), body_(body) {}

  Expected<std::string> text(const char* key) const {
    auto v = find(key);
    if (!v) return unexpected(std::move(v).error());
    if (!(*v)->is_string()) return unexpected(wrong_type(key, "a string"));
    return (*v)->get<std::string>();
  }
  Expected<bool> flag(const char* key) const {
    auto v = find(key);
    if (!v) return unexpected(std::move(v).error());
    if (!(*v)->is_boolean()) return unexpected(wrong_type(key, "a boolean"));
    return (*v)->get<bool>();
  }
  // For optional arguments: a bytes body, a body that is not an object and an absent key all give
  // null instead of an error, so a caller can't tell them from an explicit null.
  Json value(const char* key) const {
    const Json* args = std::get_if<Json>(&body_);
    if (!args || !args->is_object()) return nullptr;
    auto it = args->find(key);
    return it == args->end() ? Json(nullptr) : *it;
  }

 private:
  // The pointer returned points into the body and is not a copy. A key that is present with a null
  // value counts as found, and is then refused by the type check in text or flag.
  Expected<const Json*> find(const char* key) const {
    const Json* args = std::get_if<Json>(&body_);
    if (!args)
      return unexpected("command " + operation_ + " expected a value for key " + key +
                        " but the IPC call used a bytes payload");
    auto it = args->is_object() ? args->find(key) : args->end();
    if (!args->is_object() || it == args->end())
      return unexpected("command " + operation_ + " missing required key " + key);
    return &*it;
  }
  std::string wrong_type(const char* key, const char* expected) const {
    return "invalid args `" + std::string(key) + "` for command `" + operation_ + "`: expected " + expected;
  }
  const std::string& operation_;
  const Body& body_;
};

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// Invalid UTF-8 in a string is replaced with U+FFFD; the default handler would throw, and the page
// would lose its whole reply over one bad byte.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The size is checked before parsing, so an oversized message costs no parse; one of exactly the
// limit still passes.
Expected<IpcRequest> parse_ipc_request(std::string_view text) {
  if (text.size() > kMaxIpcMessage)
    return unexpected("IPC message of " + std::to_string(text.size()) + " bytes is over the limit of " +
                      std::to_string(kMaxIpcMessage) + " bytes");
  const auto malformed = [] { return unexpected(std::string("malformed IPC message")); };
  Json msg = parse_bounded_json(text);
  if (!msg.is_object()) return malformed();
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return malformed();
  // The body starts as an empty object, so a command sent without arguments reports a missing key,
  // not a wrong kind of payload.
  IpcRequest req{cmd->get<std::string>(), Json::object()};
  // bytes wins when both keys are present, and args is then ignored. For example, AQI= becomes the
  // two bytes 1 and 2, while args is taken as it stands, whatever its JSON type.
  if (auto bytes = msg.find("bytes"); bytes != msg.end()) {
    if (!bytes->is_string()) return malformed();
    // Strict: one accepted text per byte string, no white space, padding only at the end.
    const auto decoded = base64_decode_strict(bytes->get_ref<const std::string&>());
    if (!decoded) return malformed();
    req.body = Bytes(decoded->begin(), decoded->end());
  } else if (auto args = msg.find("args"); args != msg.end()) {
    req.body = std::move(*args);
  }
  return req;
}

std::string encode_ipc_reply(bool ok, const Json& value) { return dump_json(Json{{"ok", ok}, {"value", value}}); }

IpcRouter::IpcRouter(App& app, EventListeners& listeners, const Handlers& handlers)
    : app_(app), listeners_(listeners), handlers_(handlers) {}

void IpcRouter::route(const std::string& window, std::string_view message, Reply reply) {
  auto request = parse_ipc_request(message);
  if (!request) {
    reply.reject(request.error());
    return;
  }
  // reply is moved into the command call further down, so from then on this copy is the only way
  // left here to answer.
  const Reply keep = reply;  // a call may be dropped unanswered (a name not ours, an exception)
  try {
    if (request->name == kCloseGuard) {
      close_guard(window, request->body, reply);
      return;
    }
    // The dot alone separates the two kinds of command, so a program command with a dot in its
    // name would never reach handlers_.invoke.
    if (request->name.find('.') != std::string::npos) {
      // With no admission handler set, every dotted operation is refused.
      const auto admitted = handlers_.admit_builtin ? handlers_.admit_builtin(window, request->name)
                                                    : unexpected("Command " + request->name + " not allowed by ACL");
      if (!admitted) {
        reply.reject(admitted.error());
        return;
      }
      builtin(window, request->name, request->body, reply);
      return;
    }
    const std::string name = request->name;
    // A false result means the program does not know the name. After true, nothing is answered
    // here, as the handler holds the reply and may settle it later.
    if (!handlers_.invoke ||
        !handlers_.invoke(app_, CommandCall{name, std::move(request->body), window, std::move(reply)}))
      keep.reject(not_found(name));
  } catch (const std::exception& e) {
    keep.reject(e.what());
  }
}

// The page bridge's hold on its own window: while held, the window's close requests are refused.
// It is part of the bridge, like listening, not a window operation of the permission table: a page
// can only keep its own window open, never change another.
void IpcRouter::close_guard(const std::string& window, const Body& body, const Reply& reply) {
  // The first test asks whether the argument could be read, the later dereference what it says:
  // guard true makes the window not closable, guard false releases it.
  const auto guard = BuiltinArgs(std::string(kCloseGuard), body).flag("guard");
  if (!guard) return reply.reject(guard.error());
  app_.set_closable(window, !*guard);
  reply.resolve(nullptr);
}

void IpcRouter::builtin(const std::string& window, const std::string& op, const Body& body, const Reply& reply) {
  BuiltinArgs args(op, body);
  // Rejects and skips then when the argument is missing or not a string. then runs before this
  // returns, so the callbacks below can capture locals by reference.
  auto with_text = [&](const char* key, auto&& then) {
    auto v = args.text(key);
    if (!v) return reply.reject(v.error());
    then(*v);
  };
  const AppIdentity& id = app_.identity();

  if (op == "event.listen" || op == "event.unlisten") {
    return with_text("event", [&](const std::string& event) {
      if (op == "event.listen")
        listeners_.listen(window, event);
      else
        listeners_.unlisten(window, event);
      reply.resolve(nullptr);
    });
  }
  if (op == "event.emit") {
    return with_text("event", [&](const std::string& event) {
      app_.emit(event, args.value("payload"));
      reply.resolve(nullptr);
    });
  }
  if (op == "event.emit_to") {
    return with_text("target", [&](const std::string& target) {
      with_text("event", [&](const std::string& event) {
        app_.emit_to(target, event, args.value("payload"));
        reply.resolve(nullptr);
      });
    });
  }
  if (handlers_.clipboard && op == "clipboard.read_text") {
    // The reply is captured by value because the text may arrive after this function has returned.
    // With the clipboard not enabled, both operations fall through to the not-found answer at the
    // end.
    app_.read_clipboard_text([reply](std::optional<std::string> text) { reply.resolve(or_null(text)); });
    return;
  }
  if (handlers_.clipboard && op == "clipboard.write_text") {
    return with_text("text", [&](const std::string& text) {
      if (app_.write_clipboard_text(text))
        reply.resolve(nullptr);
      else
        reply.reject("the clipboard is not available");
    });
  }

  // Built once and shared by all calls, which is why the entries capture nothing and get the app,
  // window and identity passed in. Window queries concern the calling page's own window, and one
  // that no longer exists gives null instead of an error.
  static const std::map<std::string, std::function<Json(App&, const std::string&, const AppIdentity&)>, std::less<>>
      queries = {
          {"app.name", [](App&, const std::string&, const AppIdentity& i) { return Json(i.product_name); }},
          {"app.version", [](App&, const std::string&, const AppIdentity& i) { return Json(i.version); }},
          {"app.identifier", [](App&, const std::string&, const AppIdentity& i) { return Json(i.identifier); }},
          {"app.shell_version", [](App&, const std::string&, const AppIdentity& i) { return Json(i.version); }},
          {"app.supports_multiple_windows", [](App&, const std::string&, const AppIdentity&) { return Json(true); }},
          {"window.title", [](App& a, const std::string& w, const AppIdentity&) { return or_null(a.title(w)); }},
          {"window.is_visible",
           [](App& a, const std::string& w, const AppIdentity&) { return or_null(a.is_visible(w)); }},
          {"window.is_minimized",
           [](App& a, const std::string& w, const AppIdentity&) { return or_null(a.is_minimized(w)); }},
          {"window.scale_factor",
           [](App& a, const std::string& w, const AppIdentity&) { return or_null(a.scale_factor(w)); }},
          {"window.outer_position",
           [](App& a, const std::string& w, const AppIdentity&) {
             auto p = a.outer_position(w);
             return p ? Json{{"x", p->x}, {"y", p->y}} : Json(nullptr);
           }},
          {"window.outer_size",
           [](App& a, const std::string& w, const AppIdentity&) {
             auto s = a.outer_size(w);
             return s ? Json{{"width", s->width}, {"height", s->height}} : Json(nullptr);
           }},
          {"window.cursor_position",
           [](App& a, const std::string&, const AppIdentity&) {
             auto p = a.cursor_position();
             return p ? Json{{"x", p->x}, {"y", p->y}} : Json(nullptr);
           }},
          {"window.available_monitors",
           [](App& a, const std::string&, const AppIdentity&) {
             // Starts as an array so that having no monitors gives an empty list; a default Json
             // would be null.
             Json list = Json::array();
             for (const auto& m : a.monitors())
               list.push_back({{"name", m.name},
                               {"position", {{"x", m.position.x}, {"y", m.position.y}}},
                               {"size", {{"width", m.size.width}, {"height", m.size.height}}},
                               {"scaleFactor", m.scale}});
             return list;
           }},
      };
  if (auto q = queries.find(op); q != queries.end()) return reply.resolve(q->second(app_, window, id));
  reply.reject(not_found(op));
}

}  // namespace dv::shell
