/*
 * Plays the BlueZ daemon on a given message bus: it claims the service's name and publishes
 * adapters, devices, GATT services and characteristics as D-Bus objects. Public methods pass a job
 * to the loop thread, which changes an entry in the path-keyed `objects` map; property getters
 * read that map, and signals announce the change. Incoming method calls are logged and then
 * answered as the Behaviour set for their name says. Apart from the call log, the state has no
 * lock, so it must be touched only on the loop thread.
 */
#include "fake_bluez.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <type_traits>

#include "platform/linux/dbus_loop.hpp"

namespace dv::fake_bluez {
namespace {

constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kService = "org.bluez.GattService1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr std::chrono::seconds kLimit{10};

using Options = std::map<std::string, sdbus::Variant>;

}  // namespace

// Bytes 0x0a and 0xff give "0a ff". The separator goes before every byte but the first, and the
// buffer just holds a space, two digits and the terminator.
std::string hex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", b);
    out += buf;
  }
  return out;
}

struct FakeBluez::State {
  // One struct serves all four kinds; fields belonging to another kind keep their defaults. An
  // entry is filled before its D-Bus object is registered, and `object` is set last, by finish().
  struct Object {
    enum class Kind { adapter, device, service, characteristic } kind;
    std::unique_ptr<sdbus::IObject> object;
    std::string parent;  // the adapter, device or service it belongs to
    // Adapter
    bool powered = false;
    bool discovering = false;
    // Device
    DeviceSpec device;
    bool services_resolved = false;
    // Service and characteristic
    std::string uuid;
    // Characteristic
    CharacteristicSpec characteristic;
    // What the Value property shows, and what ReadValue returns while no read hook is set.
    Bytes value;
    bool notifying = false;
  };

  explicit State(const std::string& address) : loop(sdbus::createSessionBusConnectionWithAddress(address)) {}

  // The loop stops first, so no handler or delayed reply runs while the maps are emptied. The
  // unanswered results and the D-Bus objects go next, while the connection they belong to still
  // exists: `loop` is declared first among the members and is therefore destroyed last.
  ~State() {
    loop.stop();
    pending.clear();
    objects.clear();
    root.reset();
  }

  // Runs `job` on the fake's thread and waits for it.
  template <class R>
  R on_loop(std::function<R()> job) {
    return *loop.run<R>(std::move(job), kLimit);
  }
  void on_loop(std::function<void()> job) {
    // loop.run hands back a value, so a job without one is wrapped to return true, and that result
    // is ignored.
    loop.run<bool>(
        [&] {
          job();
          return true;
        },
        kLimit);
  }

  // Answers a call as `behaviour` says for `method`: at once, later, with an error, or never.
  template <class... R>
  void answer(const std::string& method, sdbus::Result<R...> result,
              std::type_identity_t<std::function<std::tuple<R...>()>> make) {
    // The behaviour is looked up when the call arrives, so a later behave() does not change a
    // reply already scheduled. `never` wins over a delay or an error. `make` runs only for a
    // successful reply and only when it is due: a Connect delayed by 200 ms changes the device's
    // state after those 200 ms, and one that fails does not change it at all.
    const auto b = behaviours.count(method) ? behaviours.at(method) : Behaviour{};
    // A Result can only be moved, while the reply has to be copyable to fit a std::function, hence
    // the shared pointer.
    auto shared = std::make_shared<sdbus::Result<R...>>(std::move(result));
    if (b.never) {
      pending.push_back(shared);  // dropped unanswered when the fake goes
      return;
    }
    auto reply = [shared, make, error = b.error] {
      if (!error.empty()) return shared->returnError(sdbus::Error(error, "fake failure"));
      // `make` is evaluated before the results are returned, so signals it emits go out ahead of
      // the method's reply.
      std::apply([&](auto&&... values) { shared->returnResults(values...); }, make());
    };
    if (b.delay.count() == 0) return reply();
    loop.post_at(platform::dbus::Clock::now() + b.delay, reply);
  }

  void log(const std::string& call) {
    // Handlers append on the loop thread while calls() reads on the caller's thread.
    std::lock_guard lock(calls_mutex);
    call_log.push_back(call);
  }

  // Throws std::out_of_range for a path that has no entry.
  Object& at(const std::string& path) { return objects.at(path); }

  // Only property names are passed. The signal's values come from the getters, so the field must
  // be changed before this is called.
  void emit(const std::string& path, const char* interface, std::vector<std::string> props) {
    at(path).object->emitPropertiesChangedSignal(interface, props);
  }

  // Getters capture the path and look the entry up each time, so they report the current state.
  // The map entry has to exist already, because finish() announces the object together with its
  // property values.
  void register_adapter(const std::string& path) {
    auto object = sdbus::createObject(loop.connection(), path);
    object->registerProperty("Address").onInterface(kAdapter).withGetter(
        [] { return std::string("00:11:22:33:44:55"); });
    object->registerProperty("Powered").onInterface(kAdapter).withGetter([this, path] { return at(path).powered; });
    object->registerProperty("Discovering").onInterface(kAdapter).withGetter([this, path] {
      return at(path).discovering;
    });
    object->registerMethod("SetDiscoveryFilter")
        .onInterface(kAdapter)
        .implementedAs([this, path](sdbus::Result<>&& r, Options) {
          log("SetDiscoveryFilter " + path);
          answer<>("SetDiscoveryFilter", std::move(r), [] { return std::tuple<>(); });
        });
    // `method` points to a string literal, so the handlers can keep the pointer after the loop
    // ends.
    for (const char* method : {"StartDiscovery", "StopDiscovery"}) {
      const bool start = std::string(method) == "StartDiscovery";
      object->registerMethod(method).onInterface(kAdapter).implementedAs(
          [this, path, method, start](sdbus::Result<>&& r) {
            log(std::string(method) + " " + path);
            // Unlike Connect and StartNotify, the flag and its signal change as soon as the call
            // arrives, before the behaviour is applied. A StartDiscovery set to fail or to stay
            // unanswered still leaves Discovering true.
            at(path).discovering = start;
            emit(path, kAdapter, {"Discovering"});
            answer<>(method, std::move(r), [] { return std::tuple<>(); });
          });
    }
    finish(path, std::move(object));
  }

  void register_device(const std::string& path) {
    auto object = sdbus::createObject(loop.connection(), path);
    auto& d = at(path);
    object->registerProperty("Address").onInterface(kDevice).withGetter(
        [this, path] { return at(path).device.address; });
    // A device without a name gets no Name property at all, while Alias falls back to the address.
    // Whether Name exists is settled here, at registration.
    if (d.device.name)
      object->registerProperty("Name").onInterface(kDevice).withGetter([this, path] { return *at(path).device.name; });
    object->registerProperty("Alias").onInterface(kDevice).withGetter(
        [this, path] { return at(path).device.name.value_or(at(path).device.address); });
    object->registerProperty("Adapter").onInterface(kDevice).withGetter(
        [this, path] { return sdbus::ObjectPath(at(path).parent); });
    object->registerProperty("Paired").onInterface(kDevice).withGetter([this, path] { return at(path).device.paired; });
    object->registerProperty("Connected").onInterface(kDevice).withGetter([this, path] {
      return at(path).device.connected;
    });
    object->registerProperty("ServicesResolved").onInterface(kDevice).withGetter([this, path] {
      return at(path).services_resolved;
    });
    object->registerProperty("UUIDs").onInterface(kDevice).withGetter([this, path] { return at(path).device.uuids; });
    object->registerMethod("Connect").onInterface(kDevice).implementedAs([this, path](sdbus::Result<>&& r) {
      log("Connect " + path);
      answer<>("Connect", std::move(r), [this, path] {
        // Runs only when the call succeeds, and moves Connected and ServicesResolved together.
        connect(path, true);
        return std::tuple<>();
      });
    });
    object->registerMethod("Disconnect").onInterface(kDevice).implementedAs([this, path](sdbus::Result<>&& r) {
      log("Disconnect " + path);
      answer<>("Disconnect", std::move(r), [this, path] {
        connect(path, false);
        return std::tuple<>();
      });
    });
    finish(path, std::move(object));
  }

  void register_service(const std::string& path) {
    auto object = sdbus::createObject(loop.connection(), path);
    object->registerProperty("UUID").onInterface(kService).withGetter([this, path] { return at(path).uuid; });
    object->registerProperty("Device").onInterface(kService).withGetter(
        [this, path] { return sdbus::ObjectPath(at(path).parent); });
    object->registerProperty("Primary").onInterface(kService).withGetter([] { return true; });
    finish(path, std::move(object));
  }

  void register_characteristic(const std::string& path) {
    auto object = sdbus::createObject(loop.connection(), path);
    object->registerProperty("UUID").onInterface(kCharacteristic).withGetter([this, path] {
      return at(path).characteristic.uuid;
    });
    object->registerProperty("Service").onInterface(kCharacteristic).withGetter([this, path] {
      return sdbus::ObjectPath(at(path).parent);
    });
    object->registerProperty("Flags").onInterface(kCharacteristic).withGetter([this, path] {
      return at(path).characteristic.flags;
    });
    object->registerProperty("MTU").onInterface(kCharacteristic).withGetter([this, path] {
      return at(path).characteristic.mtu;
    });
    object->registerProperty("Value").onInterface(kCharacteristic).withGetter([this, path] { return at(path).value; });
    object->registerProperty("Notifying").onInterface(kCharacteristic).withGetter([this, path] {
      return at(path).notifying;
    });
    object->registerMethod("ReadValue")
        .onInterface(kCharacteristic)
        .implementedAs([this, path](sdbus::Result<Bytes>&& r, Options) {
          log("ReadValue " + path);
          answer<Bytes>("ReadValue", std::move(r),
                        [this, path] { return std::tuple<Bytes>(read_hook ? read_hook(path) : at(path).value); });
        });
    object->registerMethod("WriteValue")
        .onInterface(kCharacteristic)
        .implementedAs([this, path](sdbus::Result<>&& r, Bytes value, Options) {
          // Every write is logged, including one that then fails or stays unanswered. The bytes go
          // to the hook only and are not stored in `value`, so a later read does not return them
          // by itself.
          log("WriteValue " + path + " " + hex(value));
          answer<>("WriteValue", std::move(r), [this, path, value] {
            if (write_hook) write_hook(path, value);
            return std::tuple<>();
          });
        });
    for (const char* method : {"StartNotify", "StopNotify"}) {
      const bool start = std::string(method) == "StartNotify";
      object->registerMethod(method)
          .onInterface(kCharacteristic)
          .implementedAs([this, path, method, start](sdbus::Result<>&& r) {
            log(std::string(method) + " " + path);
            // The flag changes inside the reply, so a StartNotify that fails or is never answered
            // leaves it off, and notify() then sends nothing.
            answer<>(method, std::move(r), [this, path, start] {
              set_notifying(path, start);
              return std::tuple<>();
            });
          });
    }
    finish(path, std::move(object));
  }

  // The order is fixed: the interfaces must be registered before InterfacesAdded can announce
  // them. The entry then takes ownership, and erasing it takes the object off the bus.
  void finish(const std::string& path, std::unique_ptr<sdbus::IObject> object) {
    object->finishRegistration();
    object->emitInterfacesAddedSignal();
    at(path).object = std::move(object);
  }

  void set_notifying(const std::string& path, bool on) {
    auto& c = at(path);
    // Repeating the current state sends no second signal.
    if (c.notifying == on) return;
    c.notifying = on;
    emit(path, kCharacteristic, {"Notifying"});
  }

  // Connected is signalled before ServicesResolved, each only if it really changes. A disconnect
  // also ends notifications on the device's characteristics.
  void connect(const std::string& device, bool on) {
    auto& d = at(device);
    if (d.device.connected != on) {
      d.device.connected = on;
      emit(device, kDevice, {"Connected"});
    }
    if (d.services_resolved != on) {
      d.services_resolved = on;
      emit(device, kDevice, {"ServicesResolved"});
    }
    if (on) return;
    // A characteristic's parent is a service and that service's parent is the device, hence the
    // two steps up. set_notifying changes only fields, so the iteration stays valid.
    for (auto& [path, o] : objects)
      if (o.kind == Object::Kind::characteristic && objects.at(o.parent).parent == device) set_notifying(path, false);
  }

  platform::dbus::Loop loop;
  std::unique_ptr<sdbus::IObject> root;
  std::map<std::string, Object> objects;
  std::map<std::string, Behaviour> behaviours;
  // Holds results of different types; a shared_ptr<void> still destroys each one as its real type.
  std::vector<std::shared_ptr<void>> pending;
  std::function<void(const std::string&, const Bytes&)> write_hook;
  std::function<Bytes(const std::string&)> read_hook;
  int adapters = 0;
  std::map<std::string, int> counters;  // next child number per parent
  std::mutex calls_mutex;
  std::vector<std::string> call_log;
};

// The object manager at the root lets clients list the whole tree, and sd-bus needs one above an
// object to emit its InterfacesAdded and InterfacesRemoved signals. It is therefore set up before
// anything can be added.
FakeBluez::FakeBluez(const std::string& bus_address) : state_(std::make_unique<State>(bus_address)) {
  state_->on_loop([this] {
    auto& connection = state_->loop.connection();
    connection.requestName("org.bluez");
    state_->root = sdbus::createObject(connection, "/");
    state_->root->addObjectManager();
    state_->root->finishRegistration();
  });
}

FakeBluez::~FakeBluez() = default;

std::string FakeBluez::add_adapter(bool powered) {
  return state_->on_loop<std::string>([this, powered] {
    // Adapters become hci0, hci1 and so on. The count only grows, so a removed adapter's number is
    // not used again.
    const auto path = "/org/bluez/hci" + std::to_string(state_->adapters++);
    auto& o = state_->objects[path];
    o.kind = State::Object::Kind::adapter;
    o.powered = powered;
    state_->register_adapter(path);
    return path;
  });
}

// The path comes from the adapter and the address with colons replaced, so an address starting
// "AA:BB" gives a name starting "dev_AA_BB".
std::string FakeBluez::add_device(const std::string& adapter, const DeviceSpec& spec) {
  return state_->on_loop<std::string>([this, adapter, spec] {
    std::string tail = spec.address;
    for (auto& c : tail)
      if (c == ':') c = '_';
    const auto path = adapter + "/dev_" + tail;
    auto& o = state_->objects[path];
    o.kind = State::Object::Kind::device;
    o.parent = adapter;
    o.device = spec;
    // A device added as connected counts as having its services resolved from the start, without a
    // Connect call.
    o.services_resolved = spec.connected;
    state_->register_device(path);
    return path;
  });
}

std::string FakeBluez::add_service(const std::string& device, const std::string& uuid) {
  return state_->on_loop<std::string>([this, device, uuid] {
    char name[16];
    // Numbers go up in steps of 0x10 for each device: the first service is "/service0010", the
    // second "/service0020". remove() leaves the counters alone, so a device added again under the
    // same path continues the numbering.
    std::snprintf(name, sizeof name, "/service%04x", 0x10 * ++state_->counters[device]);
    const auto path = device + name;
    auto& o = state_->objects[path];
    o.kind = State::Object::Kind::service;
    o.parent = device;
    o.uuid = uuid;
    state_->register_service(path);
    return path;
  });
}

std::string FakeBluez::add_characteristic(const std::string& service, const CharacteristicSpec& spec) {
  return state_->on_loop<std::string>([this, service, spec] {
    char name[16];
    // Counted per service path, so each service starts at "/char0001".
    std::snprintf(name, sizeof name, "/char%04x", ++state_->counters[service]);
    const auto path = service + name;
    auto& o = state_->objects[path];
    o.kind = State::Object::Kind::characteristic;
    o.parent = service;
    o.characteristic = spec;
    state_->register_characteristic(path);
    return path;
  });
}

// Removes the object and everything below it; an unknown path does nothing. The map is sorted, so
// a parent is announced as removed before its children.
void FakeBluez::remove(const std::string& path) {
  state_->on_loop([this, path] {
    for (auto it = state_->objects.begin(); it != state_->objects.end();) {
      // The added slash keeps siblings with a common prefix apart: removing ".../hci1" leaves
      // ".../hci10" in place.
      if (it->first == path || it->first.starts_with(path + "/")) {
        // The signal has to go out before the erase, which destroys the object that sends it.
        it->second.object->emitInterfacesRemovedSignal();
        it = state_->objects.erase(it);
      } else {
        ++it;
      }
    }
  });
}

void FakeBluez::set_powered(const std::string& adapter, bool powered) {
  state_->on_loop([this, adapter, powered] {
    state_->at(adapter).powered = powered;
    state_->emit(adapter, kAdapter, {"Powered"});
  });
}

void FakeBluez::set_connected(const std::string& device, bool connected) {
  state_->on_loop([this, device, connected] { state_->connect(device, connected); });
}

// Dropped without an error unless the client has notifications on; in that case `value` stays as
// it was too.
void FakeBluez::notify(const std::string& characteristic, const Bytes& value) {
  state_->on_loop([this, characteristic, value] {
    auto& c = state_->at(characteristic);
    if (!c.notifying) return;
    c.value = value;
    state_->emit(characteristic, kCharacteristic, {"Value"});
  });
}

// Sends no signal, so a client sees the new value only when it next reads it.
void FakeBluez::set_value(const std::string& characteristic, const Bytes& value) {
  state_->on_loop([this, characteristic, value] { state_->at(characteristic).value = value; });
}

bool FakeBluez::notifying(const std::string& characteristic) {
  return state_->on_loop<bool>([this, characteristic] { return state_->at(characteristic).notifying; });
}

// The key is the method name alone, so the setting holds for every object that has the method and
// stays until replaced. Passing a default Behaviour brings back immediate success.
void FakeBluez::behave(const std::string& method, Behaviour behaviour) {
  state_->on_loop([this, method, behaviour] { state_->behaviours[method] = behaviour; });
}

// The hook runs on the loop thread while a successful write is being answered, just before its
// reply goes out.
void FakeBluez::on_write(std::function<void(const std::string&, const Bytes&)> hook) {
  state_->on_loop([this, hook] { state_->write_hook = hook; });
}

void FakeBluez::on_read(std::function<Bytes(const std::string&)> hook) {
  state_->on_loop([this, hook] { state_->read_hook = hook; });
}

// Returns a copy of the whole history since construction, in order of arrival; nothing clears it.
std::vector<std::string> FakeBluez::calls() {
  std::lock_guard lock(state_->calls_mutex);
  return state_->call_log;
}

}  // namespace dv::fake_bluez
