// Owners for GLib handles: a move-only reference to a GObject, and a signal connection
// that is disconnected when its owner goes, before the object it is connected to dies.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

#include "support/unique_function.h"
#include "support/unique_resource.h"

namespace velmo::framework::gtk {

template <class T>
struct GObjectReferenceTraits {
  using Handle = T*;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle object) { g_object_unref(object); }
};

// Owns one reference to a GObject. Adopting takes over a reference the caller holds
// (a constructor's "transfer full" result); `ref` adds one. Floating references are sunk.
template <class T>
class GObjectPtr : public UniqueResource<GObjectReferenceTraits<T>> {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) {
    GObjectPtr owner;
    if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
    owner.reset(object);
    return owner;
  }
  static GObjectPtr ref(T* object) {
    GObjectPtr owner;
    owner.reset(object == nullptr ? nullptr : static_cast<T*>(g_object_ref_sink(object)));
    return owner;
  }
};

// One connected signal handler. The handler is a callable owned by the closure (freed by
// its destroy-notify); the connection keeps the object alive and disconnects on destruction.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    // Disposing an object (gtk_widget_destroy) removes its handlers already.
    if (id_ != 0 && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
      g_signal_handler_disconnect(instance_.get(), id_);
    }
    id_ = 0;
    instance_.reset();
  }

  // Connects `handler`, whose signature is the signal's C signature without the trailing
  // user-data pointer, e.g. void(WebKitWebView*, WebKitLoadEvent).
  template <class R, class... Args>
  static SignalConnection connect(gpointer instance, const char* signal, UniqueFunction<R(Args...)> handler) {
    using Handler = UniqueFunction<R(Args...)>;
    auto owned = std::make_unique<Handler>(std::move(handler));
    const gulong id = g_signal_connect_data(
        instance, signal, reinterpret_cast<GCallback>(+[](Args... args, gpointer data) -> R {
          return (*static_cast<Handler*>(data))(args...);
        }),
        owned.release(), [](gpointer data, GClosure*) { std::unique_ptr<Handler> drop(static_cast<Handler*>(data)); },
        GConnectFlags(0));
    SignalConnection connection;
    connection.instance_ = GObjectPtr<GObject>::ref(G_OBJECT(instance));
    connection.id_ = id;
    return connection;
  }

 private:
  GObjectPtr<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace velmo::framework::gtk
