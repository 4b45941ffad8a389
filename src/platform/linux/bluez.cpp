// The Bluetooth LE facility over BlueZ's D-Bus interface. One bus connection per facility, driven by
// its own loop thread (platform/linux/dbus_loop); one match for all of BlueZ's signals, routed to the
// subscriptions by object path, so a subscription costs no D-Bus match of its own.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/ble.hpp"
#include "platform/linux/dbus_loop.hpp"

namespace dv::platform::ble {
namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharacteristicIface = "org.bluez.GattCharacteristic1";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
// How much longer a caller waits than the D-Bus call's own time-out, for the reply to reach it.
constexpr milliseconds kHandOver{500};

// BlueZ's objects as plain values, copied out of the D-Bus messages on the loop thread.
using Value = std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>, Bytes>;
using Properties = std::map<std::string, Value>;
using Interfaces = std::map<std::string, Properties>;
using Objects = std::map<std::string, Interfaces>;

// Integers of up to 32 bits all widen to int64, so readers ask for a single integer type: an RSSI
// sent as int16 and an MTU sent as uint16 both read as std::int64_t. Types not listed become
// monostate; the property's name then stays in the map, but get() finds no value for it.
Value plain(const sdbus::Variant& v) {
  const auto type = v.peekValueType();
  if (type == "b") return v.get<bool>();
  if (type == "s") return v.get<std::string>();
  if (type == "o") return std::string(v.get<sdbus::ObjectPath>());
  if (type == "as") return v.get<std::vector<std::string>>();
  if (type == "ay") return v.get<std::vector<std::uint8_t>>();
  if (type == "y") return std::int64_t{v.get<std::uint8_t>()};
  if (type == "n") return std::int64_t{v.get<std::int16_t>()};
  if (type == "q") return std::int64_t{v.get<std::uint16_t>()};
  if (type == "i") return std::int64_t{v.get<std::int32_t>()};
  if (type == "u") return std::int64_t{v.get<std::uint32_t>()};
  return std::monostate{};
}

Properties plain(const std::map<std::string, sdbus::Variant>& props) {
  Properties out;
  for (const auto& [name, value] : props) out.emplace(name, plain(value));
  return out;
}

// A missing property and one of another type both give nullopt. Callers therefore compare with ==
// true or == false when "not mentioned" must differ from "false", as in signals that carry only
// what changed.
template <class T>
std::optional<T> get(const Properties& props, const std::string& name) {
  auto it = props.find(name);
  if (it == props.end()) return std::nullopt;
  if (const auto* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}

// A call the bus gave up on reads as the facility's own time-out.
BleError platform_error(const sdbus::Error& e) {
  const bool late =
      e.getName() == "org.freedesktop.DBus.Error.NoReply" || e.getName() == "org.freedesktop.DBus.Error.Timeout";
  // The message stays empty for errors other than time-outs, which lets a caller such as write()
  // put its own words there while the D-Bus name and text remain in source.
  return {late ? "timed out" : "", e.getName() + ": " + e.getMessage()};
}

// What one of BlueZ's signals says, for the subscriptions of the object it concerns.
struct Signal {
  // bus_gone carries no path or interface: it concerns every watch, and dispatch() delivers it
  // without comparing paths.
  enum Kind { properties_changed, interfaces_added, interfaces_removed, bus_gone } kind;
  std::string path;
  std::string interface;          // properties_changed
  Properties changed;             // properties_changed; interfaces_added: the new object's properties
  std::vector<std::string> gone;  // interfaces_removed
};

// One subscriber's interest in an object. The loop thread calls on_signal, so the callback must
// not wait for a D-Bus reply, which that same thread would have to deliver.
struct Watch {
  std::string path;
  bool subtree;  // also every object below `path`
  std::function<void(const Signal&)> on_signal;
  // Cleared when the watch is removed, because dispatch() walks a copy of the list that may still
  // hold it.
  bool active = true;
};

class Bluez;

// Ends a watch; after its destructor no callback of the watch runs.
class WatchSubscription final : public Subscription {
 public:
  WatchSubscription(std::shared_ptr<Bluez> owner, std::shared_ptr<Watch> watch, std::function<void()> on_close = {})
      : owner_(std::move(owner)), watch_(std::move(watch)), on_close_(std::move(on_close)) {}
  ~WatchSubscription() override;

 private:
  std::shared_ptr<Bluez> owner_;
  std::shared_ptr<Watch> watch_;
  std::function<void()> on_close_;
};

// What the loop thread runs (watches, jobs) holds the facility only weakly; the loop thread may still
// let go of its last holder (a subscription or device dropped inside a callback). Made by share().
class Bluez : public std::enable_shared_from_this<Bluez> {
 public:
  // A new facility whose end never runs on its own loop thread: a thread cannot wait for its own
  // end, so there it is handed to a thread of its own, which stops the loop once the loop thread is
  // back from what it was running.
  static std::shared_ptr<Bluez> share(milliseconds limit) {
    // The deleter chooses the thread when the last reference goes. If a callback drops the last
    // device or subscription, the deletion starts on the loop thread and is moved to a detached
    // thread, since the destructor has to stop that loop.
    return std::shared_ptr<Bluez>(new Bluez(limit), [](Bluez* bus) {
      if (bus->on_loop_thread())
        std::thread([bus] { delete bus; }).detach();
      else
        delete bus;
    });
  }

  ~Bluez() {
    // Without a successful ready() there is no loop, and nothing was ever registered on one.
    if (!loop_) return;
    // The loop stops first because its thread uses the containers below without a lock, and jobs
    // and matches hold a plain pointer to this object. Slots and proxies belong to the loop's
    // connection, so they are released while loop_ still exists.
    loop_->stop();
    slots_.clear();
    watches_.clear();
    proxies_.clear();
  }

  milliseconds limit() const { return limit_; }

  bool on_loop_thread() {
    std::lock_guard lock(mutex_);
    return loop_ && loop_->on_loop_thread();
  }

  // Connects to the bus at the first use (and again after a failed attempt).
  bool ready() {
    // The mutex keeps two first users from opening two connections. A failed attempt leaves loop_
    // empty, which is what makes the next call try again.
    std::lock_guard lock(mutex_);
    if (loop_) return true;
    try {
      loop_ = std::make_unique<dbus::Loop>(sdbus::createSystemBusConnection());
    } catch (const sdbus::Error&) {
      return false;
    }
    auto self = weak_from_this();
    // Posted while the mutex is still held, so the matches are queued ahead of any work a caller
    // posts after ready() returns. The weak pointer keeps the queued job from prolonging the
    // facility's life.
    loop_->post([self] {
      if (auto me = self.lock()) me->add_matches();
    });
    return true;
  }

  // Calls `method` and gives what `read` makes of the reply, or the error. `read` runs on the loop
  // thread and copies what it needs out of the message.
  template <class T>
  Result<T> call(const std::string& path, const std::string& interface, const std::string& method,
                 std::function<void(sdbus::MethodCall&)> args, std::function<T(sdbus::MethodReply&)> read) {
    // Turns an asynchronous D-Bus call into a blocking one: the request is posted to the loop
    // thread, and the caller sleeps until the reply handler fills in the result. It must not be
    // used on the loop thread itself, for instance from a watch callback, because the wait would
    // hold the thread that delivers the reply.
    if (!ready()) return unexpected(BleError{"", "the system bus cannot be reached"});
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<Result<T>> result;
      void finish(Result<T> r) {
        std::lock_guard lock(mutex);
        // The first outcome stands; a second one for the same call is dropped.
        if (!result) result = std::move(r);
        cv.notify_all();
      }
    };
    // Shared between the caller and the handlers, so a reply that comes after the caller gave up
    // still writes into live memory.
    auto done = std::make_shared<Done>();
    const auto timeout_us = static_cast<std::uint64_t>(std::chrono::microseconds(limit_).count());
    loop_->post([this, done, path, interface, method, args = std::move(args), read = std::move(read), timeout_us] {
      try {
        // Creating the proxy or the message can throw, for example on a malformed object path.
        // Catching it here gives the waiting caller the error at once and keeps the exception out
        // of the loop.
        auto& proxy = proxy_for(path);
        auto message = proxy.createMethodCall(interface, method);
        if (args) args(message);
        proxy.callMethod(
            message,
            [done, read](sdbus::MethodReply& reply, const sdbus::Error* error) {
              if (error) return done->finish(unexpected(platform_error(*error)));
              try {
                // `read` throws when the reply does not have the expected types; that too becomes
                // an error result.
                done->finish(read(reply));
              } catch (const sdbus::Error& e) {
                done->finish(unexpected(platform_error(e)));
              }
            },
            timeout_us);
      } catch (const sdbus::Error& e) {
        done->finish(unexpected(platform_error(e)));
      }
    });
    std::unique_lock lock(done->mutex);
    // With a limit of 5000 ms the D-Bus call expires after 5,000,000 µs and the caller waits 5500
    // ms, so the bus's own time-out error normally arrives first, with its name in source. The
    // bare "timed out" below is for a loop that did not get to it.
    if (!done->cv.wait_for(lock, limit_ + kHandOver, [&] { return done->result.has_value(); }))
      return unexpected(BleError{"timed out", ""});
    return std::move(*done->result);
  }

  Result<void> call_void(const std::string& path, const std::string& interface, const std::string& method,
                         std::function<void(sdbus::MethodCall&)> args = {}) {
    // The reply's content is ignored; its arrival without an error is the success, and the bool
    // merely gives `read` a value to return.
    auto r = call<bool>(path, interface, method, std::move(args), [](sdbus::MethodReply&) { return true; });
    if (!r) return unexpected(std::move(r).error());
    return {};
  }

  // BlueZ keeps one notification or discovery session per client and object: the first user of a
  // session starts it, the last one stops it, so a link that replaces another on the same
  // characteristic is not switched off by the old link's end. Calls leave in this order.
  Result<void> acquire(const std::string& path, const std::string& interface, const std::string& start) {
    if (!ready()) return unexpected(BleError{"", "the system bus cannot be reached"});
    // Sessions are counted per object and start method, under keys such as "/org/bluez/hci0
    // StartDiscovery".
    const auto key = path + " " + start;
    // The counter is changed on the loop thread, which makes the test and the increment one step
    // without a lock. The first user sees 0 and sends the start call; a second sees 1 and sends
    // nothing.
    auto first = loop_->run<bool>([this, key] { return sessions_[key]++ == 0; }, limit_);
    if (!first) return unexpected(BleError{"timed out", ""});
    if (!*first) return {};
    auto started = call_void(path, interface, start);
    if (!started)
      loop_->post([this, key] {
        // A start that failed gives its count back: from 1 it falls to 0 and the key is erased, so
        // the next acquire counts as the first and asks BlueZ again.
        if (--sessions_[key] <= 0) sessions_.erase(key);
      });
    return started;
  }

  void release(const std::string& path, const std::string& interface, const std::string& start,
               const std::string& stop) {
    if (!ready()) return;
    // The stop is posted and not waited for, so a destructor can call this on any thread, the
    // loop's own included. Each call must match one successful acquire: with two users the first
    // release goes from 2 to 1 and returns, the second reaches 0, erases the key and sends the
    // stop.
    loop_->post([this, key = path + " " + start, path, interface, stop] {
      if (--sessions_[key] > 0) return;
      sessions_.erase(key);
      try {
        auto& proxy = proxy_for(path);
        auto message = proxy.createMethodCall(interface, stop);
        message.dontExpectReply();  // best effort: BlueZ ends a client's sessions itself when it goes
        proxy.callMethod(message);
      } catch (const sdbus::Error&) {
        // Gone already or refused: BlueZ ends the session with our connection anyway.
      }
    });
  }

  Result<Objects> objects() {
    // One call fetches BlueZ's whole object tree, keyed by object path and then by interface name.
    // The copy is a snapshot that does not follow later signals, and since the maps are sorted,
    // walking it visits the objects in path order.
    return call<Objects>("/", kObjectManagerIface, "GetManagedObjects", {}, [](sdbus::MethodReply& reply) {
      std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>> raw;
      reply >> raw;
      Objects out;
      for (const auto& [path, interfaces] : raw)
        for (const auto& [name, props] : interfaces) out[path][name] = plain(props);
      return out;
    });
  }

  Result<Properties> properties(const std::string& path, const std::string& interface) {
    // The interface name is captured by value because the arguments are written later, on the loop
    // thread.
    return call<Properties>(
        path, kPropertiesIface, "GetAll", [interface](sdbus::MethodCall& m) { m << interface; },
        [](sdbus::MethodReply& reply) {
          std::map<std::string, sdbus::Variant> raw;
          reply >> raw;
          return plain(raw);
        });
  }

  // Registers `watch` on the loop thread before returning, so no signal after the return is missed.
  std::shared_ptr<Watch> add_watch(Watch watch) {
    // A null result covers both a bus that cannot be reached and a loop that did not answer within
    // the limit; callers must check for it before they build a WatchSubscription.
    if (!ready()) return nullptr;
    auto shared = std::make_shared<Watch>(std::move(watch));
    auto added = loop_->run<bool>(
        [this, shared] {
          watches_.push_back(shared);
          return true;
        },
        limit_);
    return added ? shared : nullptr;
  }

  void remove_watch(const std::shared_ptr<Watch>& watch) {
    // The removal runs on the loop thread, where dispatch() runs too, so once it has been carried
    // out no callback of this watch is in progress elsewhere. Clearing `active` covers a watch
    // that is removed from inside a callback, while dispatch() is still walking its copy.
    auto remove = [this, watch] {
      watch->active = false;
      std::erase(watches_, watch);
      return true;
    };
    // loop_ is used without ready() because a watch can exist only after the loop was created.
    if (!loop_->run<bool>(remove, limit_)) watch->active = false;  // a stuck loop: at least stop calling it
  }

 private:
  explicit Bluez(milliseconds limit) : limit_(limit) {}

  sdbus::IProxy& proxy_for(const std::string& path) {
    // One proxy per object path is made on first use and kept until the facility ends. If
    // createProxy throws, the empty entry stays and the next call tries again. The proxy lives
    // behind a unique_ptr, so the returned reference survives growth of the map.
    auto& proxy = proxies_[path];
    if (!proxy) proxy = sdbus::createProxy(loop_->connection(), kBluez, path);
    return *proxy;
  }

  void add_matches() {
    try {
      auto& connection = loop_->connection();
      // A match lasts as long as its slot, so the slots are stored; dropping one would end the
      // delivery of its signals.
      slots_.push_back(connection.addMatch(std::string("type='signal',sender='") + kBluez + "'",
                                           [this](sdbus::Message& m) { on_bluez_signal(m); }));
      slots_.push_back(connection.addMatch(
          std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") + kBluez + "'",
          [this](sdbus::Message& m) {
            std::string name, old_owner, new_owner;
            m >> name >> old_owner >> new_owner;
            // An old owner means that BlueZ has quit or was replaced, and the objects its clients
            // knew went with it. An empty old owner means that it has just started, which ends
            // nothing.
            if (!old_owner.empty()) dispatch(Signal{Signal::bus_gone, "", "", {}, {}});
          }));
    } catch (const sdbus::Error&) {
      // no signals: waits end at their time limits
    }
  }

  void on_bluez_signal(sdbus::Message& m) {
    try {
      const auto interface = m.getInterfaceName();
      const auto member = m.getMemberName();
      if (interface == kPropertiesIface && member == "PropertiesChanged") {
        std::string changed_interface;
        std::map<std::string, sdbus::Variant> changed;
        // The signal's third part, the names of properties invalidated without a value, is left
        // unread; watches see only properties that came with their new value.
        m >> changed_interface >> changed;
        // This signal is sent from the object it concerns, so the message's path is the right one.
        // The two object manager signals below come from the manager and name the object in their
        // body.
        dispatch(Signal{Signal::properties_changed, m.getPath(), changed_interface, plain(changed), {}});
      } else if (interface == kObjectManagerIface && member == "InterfacesAdded") {
        sdbus::ObjectPath path;
        std::map<std::string, std::map<std::string, sdbus::Variant>> added;
        m >> path >> added;
        // One message can add several interfaces to an object; each becomes a signal of its own,
        // so a watch can test a single interface name.
        for (const auto& [name, props] : added)
          dispatch(Signal{Signal::interfaces_added, path, name, plain(props), {}});
      } else if (interface == kObjectManagerIface && member == "InterfacesRemoved") {
        sdbus::ObjectPath path;
        std::vector<std::string> gone;
        m >> path >> gone;
        dispatch(Signal{Signal::interfaces_removed, path, "", {}, gone});
      }
    } catch (const sdbus::Error&) {
      // a signal we cannot read is one we do not need
    }
  }

  void dispatch(const Signal& signal) {
    const auto watches = watches_;  // a callback may end its own watch
    for (const auto& w : watches) {
      // Checked just before each call, since an earlier callback in this same round may have ended
      // this watch.
      if (!w->active) continue;
      // The added "/" makes the prefix end at a path element: a subtree watch on /org/bluez/hci1
      // takes /org/bluez/hci1/dev_X but not /org/bluez/hci10/dev_X.
      const bool match = signal.kind == Signal::bus_gone || signal.path == w->path ||
                         (w->subtree && signal.path.starts_with(w->path + "/"));
      if (match) w->on_signal(signal);
    }
  }

  const milliseconds limit_;
  // Guards the creation of loop_. Once set, loop_ is not replaced, so methods use it without the
  // lock after ready() has returned true.
  std::mutex mutex_;
  std::unique_ptr<dbus::Loop> loop_;
  // Loop thread only.
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
  // Shared with the subscriptions, which hand the same pointer back to remove_watch().
  std::vector<std::shared_ptr<Watch>> watches_;
  std::vector<sdbus::Slot> slots_;
  // Users per running session, keyed by path and start method; an entry goes when its count falls
  // to 0.
  std::map<std::string, int> sessions_;
};

WatchSubscription::~WatchSubscription() {
  // The watch goes before the session is released, so the consumer gets no signals caused by the
  // stop. Both steps use the facility, which owner_ keeps alive until this body is done.
  owner_->remove_watch(watch_);
  if (on_close_) on_close_();
}

bool removes(const Signal& s, const char* interface) {
  // When BlueZ leaves the bus no InterfacesRemoved need arrive for its objects, so its going
  // counts as the removal of any interface asked about.
  return s.kind == Signal::bus_gone ||
         (s.kind == Signal::interfaces_removed && std::find(s.gone.begin(), s.gone.end(), interface) != s.gone.end());
}

// Fires `fn` at most once.
class Once {
 public:
  explicit Once(std::function<void()> fn) : fn_(std::move(fn)) {}
  void operator()() {
    // An object's removal can be followed by BlueZ itself going, and both signals count as the
    // end; the exchange lets only the first through. An empty function is allowed and does
    // nothing.
    if (!fired_.exchange(true) && fn_) fn_();
  }

 private:
  std::function<void()> fn_;
  std::atomic<bool> fired_{false};
};

// A characteristic as it stood in the snapshot it was built from: its UUID, flags and write size
// are copied once and do not follow later changes. Only read, write and subscribe go back to the
// bus.
class BluezCharacteristic final : public Characteristic {
 public:
  BluezCharacteristic(std::shared_ptr<Bluez> bus, std::string path, const Properties& props)
      : bus_(std::move(bus)),
        path_(std::move(path)),
        uuid_(normalize_uuid(get<std::string>(props, "UUID").value_or(""))) {
    // Flags not named here are ignored. "write-without-response" does not set `write`, which fits
    // write() below, as that sends requests only.
    for (const auto& flag : get<std::vector<std::string>>(props, "Flags").value_or(std::vector<std::string>{})) {
      if (flag == "read") props_.read = true;
      if (flag == "write") props_.write = true;
      if (flag == "notify") props_.notify = true;
      if (flag == "indicate") props_.indicate = true;
    }
    // Without a reported MTU, the smallest one every link has.
    const auto mtu = get<std::int64_t>(props, "MTU").value_or(23);
    // An ATT write spends 3 bytes on its opcode and handle, and an attribute value is at most 512
    // bytes long. An MTU of 23 gives 20, 247 gives 244, and 517 gives 514, which is cut to 512.
    max_write_ = static_cast<std::size_t>(std::clamp<std::int64_t>(mtu - 3, 20, 512));
  }

  std::string uuid() const override { return uuid_; }
  CharacteristicProperties properties() override { return props_; }
  std::size_t max_write() override { return max_write_; }

  Result<Bytes> read() override {
    // ReadValue takes a dictionary of options, so an empty one has to be sent even though none is
    // used.
    return bus_->call<Bytes>(
        path_, kCharacteristicIface, "ReadValue",
        [](sdbus::MethodCall& m) { m << std::map<std::string, sdbus::Variant>{}; },
        [](sdbus::MethodReply& reply) {
          Bytes value;
          reply >> value;
          return value;
        });
  }

  Result<void> write(std::span<const std::uint8_t> value) override {
    // The arguments are written on the loop thread, perhaps after this call has timed out and the
    // caller's buffer is gone, so the bytes are copied first.
    Bytes bytes(value.begin(), value.end());
    auto written = bus_->call_void(path_, kCharacteristicIface, "WriteValue", [bytes](sdbus::MethodCall& m) {
      // Type "request" asks for a write with response, so success means that the device
      // acknowledged it.
      m << bytes << std::map<std::string, sdbus::Variant>{{"type", sdbus::Variant(std::string("request"))}};
    });
    // A time-out already has its message and is passed on unchanged; errors that carry only a
    // D-Bus source get a message saying what was being done.
    if (written || !written.error().message.empty()) return written;
    return unexpected(BleError{"writing characteristic", written.error().source});
  }

  Result<SubscriptionPtr> subscribe(std::function<void(Bytes)> on_value, std::function<void()> on_end) override {
    if (!props_.notify && !props_.indicate)
      return unexpected(BleError{"characteristic does not support indications or notifications", ""});
    auto end = std::make_shared<Once>(std::move(on_end));
    // The value-change registration comes first; BlueZ picks notify over indicate itself.
    auto watch =
        bus_->add_watch(Watch{path_, false, [on_value, end](const Signal& s) {
                                if (s.kind == Signal::properties_changed && s.interface == kCharacteristicIface) {
                                  // Changes of other properties, such as Notifying, arrive here
                                  // too; they carry no Value and are passed over.
                                  if (auto value = get<Bytes>(s.changed, "Value")) on_value(std::move(*value));
                                } else if (removes(s, kCharacteristicIface)) {
                                  (*end)();
                                }
                              }});
    if (!watch) return unexpected(BleError{"enabling notifications", "the system bus cannot be reached"});
    // If BlueZ refuses, the watch is taken back by hand, because no WatchSubscription exists yet
    // to do it.
    if (auto started = bus_->acquire(path_, kCharacteristicIface, "StartNotify"); !started) {
      bus_->remove_watch(watch);
      return unexpected(BleError{"enabling notifications", started.error().source});
    }
    auto bus = bus_;
    auto path = path_;
    // The subscription has its own hold on the bus and a copy of the path, and the watch captured
    // only the callbacks, so the characteristic object may be dropped while notifications go on.
    return SubscriptionPtr(new WatchSubscription(
        bus_, watch, [bus, path] { bus->release(path, kCharacteristicIface, "StartNotify", "StopNotify"); }));
  }

 private:
  std::shared_ptr<Bluez> bus_;
  std::string path_;
  std::string uuid_;
  CharacteristicProperties props_;
  std::size_t max_write_ = 20;
};

// Children of `parent` with `interface` whose UUID is `uuid`, in path order.
std::vector<std::pair<std::string, Properties>> children(const Objects& objects, const char* interface,
                                                         const char* parent_key, const std::string& parent,
                                                         const std::string& uuid) {
  // The parent is named by a property of the child: "Service" for a characteristic, "Device" for a
  // service. `uuid` must already be normalised, since only the object's side is normalised here.
  std::vector<std::pair<std::string, Properties>> out;
  for (const auto& [path, interfaces] : objects) {
    auto it = interfaces.find(interface);
    if (it == interfaces.end()) continue;
    // An object without the property compares unequal to any path and is skipped.
    if (get<std::string>(it->second, parent_key) != parent) continue;
    if (normalize_uuid(get<std::string>(it->second, "UUID").value_or("")) != uuid) continue;
    // Several children with the same UUID are all kept; choosing among them is left to the caller.
    out.emplace_back(path, it->second);
  }
  return out;
}

class BluezService final : public Service {
 public:
  BluezService(std::shared_ptr<Bluez> bus, std::string path, std::string uuid)
      : bus_(std::move(bus)), path_(std::move(path)), uuid_(std::move(uuid)) {}

  std::string uuid() const override { return uuid_; }

  Result<std::vector<CharacteristicPtr>> characteristics(std::string_view uuid) override {
    // The tree is fetched anew on each call, so services resolved since the last one are seen.
    // When nothing matches, the result is an empty list and not an error.
    auto objects = bus_->objects();
    if (!objects) return unexpected(BleError{"discovering characteristics", objects.error().source});
    std::vector<CharacteristicPtr> out;
    for (auto& [path, props] : children(*objects, kCharacteristicIface, "Service", path_, normalize_uuid(uuid)))
      out.push_back(std::make_shared<BluezCharacteristic>(bus_, path, props));
    return out;
  }

 private:
  std::shared_ptr<Bluez> bus_;
  std::string path_;
  std::string uuid_;
};

// A device is just its object path. Nothing is cached, so each question below is a blocking call
// to BlueZ and does not belong on the loop thread.
class BluezDevice final : public Device {
 public:
  BluezDevice(std::shared_ptr<Bluez> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}

  std::string id() const override { return path_; }
  std::string address() override { return text("Address").value_or(""); }

  Result<std::string> name() override {
    auto props = bus_->properties(path_, kDeviceIface);
    if (!props) return unexpected(props.error());
    if (auto name = get<std::string>(*props, "Name")) return *name;
    return unexpected(BleError{"the device has no name", ""});
  }

  bool is_connected() override { return flag("Connected"); }
  bool is_paired() override { return flag("Paired"); }

  std::vector<std::string> known_services() override {
    auto props = bus_->properties(path_, kDeviceIface);
    std::vector<std::string> out;
    // A failed read gives an empty list, the same as a device with no known services.
    if (props)
      for (const auto& uuid : get<std::vector<std::string>>(*props, "UUIDs").value_or(std::vector<std::string>{}))
        out.push_back(normalize_uuid(uuid));
    return out;
  }

  // Connects and returns only when the GATT services are resolved, because services() finds
  // nothing before BlueZ has exported them. Each step has a time limit of its own, so the whole
  // can take several times the facility's limit.
  Result<void> connect() override {
    // Watch before asking, so the moment the services are resolved is not missed.
    struct State {
      std::mutex mutex;
      std::condition_variable cv;
      bool resolved = false;
      bool gone = false;
    };
    // Shared with the watch's callback, which the loop thread may still be running when this
    // method returns early.
    auto state = std::make_shared<State>();
    auto watch = bus_->add_watch(Watch{path_, false, [state](const Signal& s) {
                                         std::lock_guard lock(state->mutex);
                                         if (s.kind == Signal::properties_changed && s.interface == kDeviceIface) {
                                           // A signal names only what changed; comparing with true
                                           // and, below, with false leaves the state alone when
                                           // the property is not mentioned.
                                           if (get<bool>(s.changed, "ServicesResolved") == true) state->resolved = true;
                                           if (get<bool>(s.changed, "Connected") == false) state->gone = true;
                                         } else if (removes(s, kDeviceIface)) {
                                           state->gone = true;
                                         }
                                         state->cv.notify_all();
                                       }});
    if (!watch) return unexpected(BleError{"", "the system bus cannot be reached"});
    // Removes the watch on every way out from here on.
    WatchSubscription unwatch(bus_, watch);
    auto props = bus_->properties(path_, kDeviceIface);
    if (!props) return unexpected(props.error());
    const auto& p = *props;
    // A device that is already ready sends no further signal, so without this return the wait
    // below would run to its time limit.
    if (get<bool>(p, "Connected") == true && get<bool>(p, "ServicesResolved") == true) return {};
    // A device that is connected but not yet resolved needs no second Connect, only the wait.
    if (get<bool>(p, "Connected") != true) {
      if (auto asked = bus_->call_void(path_, kDeviceIface, "Connect"); !asked) return asked;
    }
    // Asks once more after Connect, so an already resolved device is recognised without depending
    // on a signal. If this read fails, the wait still decides.
    if (auto again = bus_->properties(path_, kDeviceIface); again) {
      if (get<bool>(*again, "ServicesResolved") == true) return {};
    }
    std::unique_lock lock(state->mutex);
    // The predicate is tested before sleeping, so a signal that arrived during the calls above is
    // not lost. A disconnect ends the wait early instead of using up the limit.
    if (!state->cv.wait_for(lock, bus_->limit(), [&] { return state->resolved || state->gone; }))
      return unexpected(BleError{"timed out", "the device's services were not resolved"});
    if (!state->resolved) return unexpected(BleError{"", "the device disconnected"});
    return {};
  }

  Result<void> disconnect() override { return bus_->call_void(path_, kDeviceIface, "Disconnect"); }

  Result<std::vector<ServicePtr>> services(std::string_view uuid) override {
    auto objects = bus_->objects();
    if (!objects) return unexpected(BleError{"discovering services", objects.error().source});
    const auto wanted = normalize_uuid(uuid);
    std::vector<ServicePtr> out;
    for (auto& [path, props] : children(*objects, kServiceIface, "Device", path_, wanted))
      out.push_back(std::make_shared<BluezService>(bus_, path, wanted));
    return out;
  }

  Result<SubscriptionPtr> watch_connection(std::function<void(bool)> on_change, std::function<void()> on_end) override {
    auto end = std::make_shared<Once>(std::move(on_end));
    auto watch = bus_->add_watch(Watch{path_, false, [on_change, end](const Signal& s) {
                                         if (s.kind == Signal::properties_changed && s.interface == kDeviceIface) {
                                           // Only changes are reported; a caller that needs the
                                           // present state must ask is_connected() as well.
                                           if (auto connected = get<bool>(s.changed, "Connected"))
                                             on_change(*connected);
                                         } else if (removes(s, kDeviceIface)) {
                                           (*end)();
                                         }
                                       }});
    if (!watch) return unexpected(BleError{"", "the system bus cannot be reached"});
    return SubscriptionPtr(new WatchSubscription(bus_, watch));
  }

 private:
  std::optional<std::string> text(const char* name) {
    auto props = bus_->properties(path_, kDeviceIface);
    // A failed read, a missing property and one of another type all come back as nullopt.
    if (props) return get<std::string>(*props, name);
    return std::nullopt;
  }
  bool flag(const char* name) {
    auto props = bus_->properties(path_, kDeviceIface);
    if (props) return get<bool>(*props, name).value_or(false);
    return false;  // a failing read counts as false
  }

  std::shared_ptr<Bluez> bus_;
  std::string path_;
};

class BluezAdapter final : public Adapter {
 public:
  BluezAdapter(std::shared_ptr<Bluez> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}

  Result<bool> powered() override {
    auto props = bus_->properties(path_, kAdapterIface);
    if (!props) return unexpected(props.error());
    // A reply without a readable Powered value is an error here, so that "unknown" is not taken
    // for "off".
    if (auto on = get<bool>(*props, "Powered")) return *on;
    return unexpected(BleError{"the radio state cannot be read", ""});
  }

  Result<SubscriptionPtr> watch_powered(std::function<void(bool)> on_change, std::function<void()> on_end) override {
    auto end = std::make_shared<Once>(std::move(on_end));
    auto watch = bus_->add_watch(Watch{path_, false, [on_change, end](const Signal& s) {
                                         if (s.kind == Signal::properties_changed && s.interface == kAdapterIface) {
                                           // As with connections, the state at the time of
                                           // subscribing is not reported, only later changes.
                                           if (auto on = get<bool>(s.changed, "Powered")) on_change(*on);
                                         } else if (removes(s, kAdapterIface)) {
                                           (*end)();
                                         }
                                       }});
    if (!watch) return unexpected(BleError{"", "the system bus cannot be reached"});
    return SubscriptionPtr(new WatchSubscription(bus_, watch));
  }

  Result<std::vector<DevicePtr>> devices() override {
    auto objects = bus_->objects();
    if (!objects) return unexpected(objects.error());
    std::vector<DevicePtr> out;
    for (const auto& [path, interfaces] : *objects) {
      auto it = interfaces.find(kDeviceIface);
      // BlueZ lists the devices of all adapters in one tree, including ones it merely remembers;
      // the Adapter property picks out those of this radio.
      if (it != interfaces.end() && get<std::string>(it->second, "Adapter") == path_)
        out.push_back(std::make_shared<BluezDevice>(bus_, path));
    }
    return out;
  }

  Result<SubscriptionPtr> discover(std::string_view service_uuid, std::function<void(DevicePtr)> on_device,
                                   std::function<void()> on_end) override {
    const auto uuid = normalize_uuid(service_uuid);
    auto end = std::make_shared<Once>(std::move(on_end));
    // The facility stores the watch, so a strong pointer inside the callback would form a cycle
    // and keep the facility from ever ending.
    std::weak_ptr<Bluez> weak_bus = bus_;
    // A device is reported when it appears with the service among its UUIDs, when its UUIDs change to
    // name it, and when an advertisement of it is seen again (a new RSSI): the consumer checks those.
    auto watch = bus_->add_watch(Watch{
        path_, true, [weak_bus, uuid, on_device, end, adapter = path_](const Signal& s) {
          // This watch covers everything below the adapter, so the removal must be the adapter's
          // own. bus_gone has an empty path and is therefore tested on its own.
          if (removes(s, kAdapterIface) && (s.kind == Signal::bus_gone || s.path == adapter)) return (*end)();
          const bool device_signal = (s.kind == Signal::interfaces_added || s.kind == Signal::properties_changed) &&
                                     s.interface == kDeviceIface;
          if (!device_signal) return;
          if (auto uuids = get<std::vector<std::string>>(s.changed, "UUIDs")) {
            if (std::none_of(uuids->begin(), uuids->end(), [&](auto& u) { return normalize_uuid(u) == uuid; })) return;
          } else if (s.kind == Signal::interfaces_added || !s.changed.count("RSSI")) {
            return;
          }
          // This runs on the loop thread, and the same device can be reported many times, as a new
          // object each time. If the callback drops what turns out to be the last holder of the
          // facility, share()'s deleter moves the deletion elsewhere.
          if (auto bus = weak_bus.lock()) on_device(std::make_shared<BluezDevice>(std::move(bus), s.path));
        }});
    if (!watch) return unexpected(BleError{"", "the system bus cannot be reached"});
    std::map<std::string, sdbus::Variant> filter{{"UUIDs", sdbus::Variant(std::vector<std::string>{uuid})},
                                                 {"Transport", sdbus::Variant(std::string("le"))}};
    auto started =
        bus_->call_void(path_, kAdapterIface, "SetDiscoveryFilter", [filter](sdbus::MethodCall& m) { m << filter; });
    // The filter goes first, so that discovery starts with it; when the filter is refused no
    // session is opened, and both failures take the watch back below.
    if (started) started = bus_->acquire(path_, kAdapterIface, "StartDiscovery");
    if (!started) {
      bus_->remove_watch(watch);
      return unexpected(std::move(started).error());
    }
    return SubscriptionPtr(new WatchSubscription(bus_, watch, [bus = bus_, path = path_] {
      bus->release(path, kAdapterIface, "StartDiscovery", "StopDiscovery");
    }));
  }

 private:
  std::shared_ptr<Bluez> bus_;
  std::string path_;
};

// The root of the objects: adapters, devices, services and characteristics made from it share its
// one Bluez, which lives until the last of them is gone.
class BluezFacility final : public Facility {
 public:
  explicit BluezFacility(milliseconds limit) : bus_(Bluez::share(limit)) {}

  AdapterPtr default_adapter() override {
    auto objects = bus_->objects();
    if (!objects) return nullptr;
    // The first adapter in path order wins, so hci0 comes before hci1. Null stands both for no
    // adapter and for a bus that did not answer.
    for (const auto& [path, interfaces] : *objects)
      if (interfaces.count(kAdapterIface)) return std::make_shared<BluezAdapter>(bus_, path);
    return nullptr;
  }

  Result<DevicePtr> open_device(const std::string& id) override {
    auto objects = bus_->objects();
    if (!objects) return unexpected(objects.error());
    const auto& all = *objects;
    // `id` is the object path that BluezDevice::id() gives. Looking it up makes a device that
    // BlueZ has forgotten fail here and not at its first use.
    auto it = all.find(id);
    if (it == all.end() || !it->second.count(kDeviceIface))
      return unexpected(BleError{"", "org.freedesktop.DBus.Error.UnknownObject: no such device"});
    return DevicePtr(std::make_shared<BluezDevice>(bus_, id));
  }

 private:
  std::shared_ptr<Bluez> bus_;
};

}  // namespace

std::string describe(const BleError& error) {
  // Joins the two parts that are present: "timed out" with a D-Bus source becomes "timed out
  // (source)", one part alone stands without brackets, and two empty parts give an empty string.
  if (error.source.empty()) return error.message;
  if (error.message.empty()) return error.source;
  return error.message + " (" + error.source + ")";
}

std::string normalize_uuid(std::string_view uuid) {
  std::string s(uuid);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s.starts_with("0x")) s.erase(0, 2);
  const bool hex = !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
  // Short forms are widened with the Bluetooth base UUID: "0x180F" becomes "180f", is padded to
  // "0000180f" and ends as "0000180f-0000-1000-8000-00805f9b34fb".
  if (hex && (s.size() == 4 || s.size() == 8))
    return std::string(8 - s.size(), '0') + s + "-0000-1000-8000-00805f9b34fb";
  // Text of full UUID length is returned in lower case without a look at its form; anything else
  // comes back exactly as it was given, so odd input still compares equal to itself.
  return s.size() == 36 ? s : std::string(uuid);
}

FacilityPtr system_facility(milliseconds call_limit) { return std::make_shared<BluezFacility>(call_limit); }

}  // namespace dv::platform::ble
