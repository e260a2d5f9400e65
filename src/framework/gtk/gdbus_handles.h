// Move-only owners of the GDBus handles the tray keeps besides its connection (a
// GObjectPtr): an exported object, an owned bus name, a watched bus name and a GVariant
// reference. Each releases its handle exactly once; copying is deleted.
#pragma once

#include <gio/gio.h>

#include <utility>

#include "framework/gtk/gobject_ptr.h"

namespace velmo::framework::gtk {

// An object exported on a connection; unexported when the owner goes.
class ObjectRegistration {
 public:
  ObjectRegistration() = default;
  ObjectRegistration(GDBusConnection* connection, guint id)
      : connection_(GObjectPtr<GDBusConnection>::ref(connection)), id_(id) {}
  ObjectRegistration(ObjectRegistration&& other) noexcept
      : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0U)) {}
  ObjectRegistration& operator=(ObjectRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      connection_ = std::move(other.connection_);
      id_ = std::exchange(other.id_, 0U);
    }
    return *this;
  }
  ObjectRegistration(const ObjectRegistration&) = delete;
  ObjectRegistration& operator=(const ObjectRegistration&) = delete;
  ~ObjectRegistration() { reset(); }

  explicit operator bool() const { return id_ != 0; }

 private:
  void reset() {
    if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), std::exchange(id_, 0U));
    connection_.reset();
  }
  GObjectPtr<GDBusConnection> connection_;
  guint id_ = 0;
};

// A bus name owned (g_bus_own_name*) or watched (g_bus_watch_name*); the id is handed
// back with the matching release call when the owner goes.
template <void (*Release)(guint)>
class BusNameHandle {
 public:
  BusNameHandle() = default;
  explicit BusNameHandle(guint id) : id_(id) {}
  BusNameHandle(BusNameHandle&& other) noexcept : id_(std::exchange(other.id_, 0U)) {}
  BusNameHandle& operator=(BusNameHandle&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0U);
    }
    return *this;
  }
  BusNameHandle(const BusNameHandle&) = delete;
  BusNameHandle& operator=(const BusNameHandle&) = delete;
  ~BusNameHandle() { reset(); }

  explicit operator bool() const { return id_ != 0; }

 private:
  void reset() {
    if (id_ != 0) Release(std::exchange(id_, 0U));
  }
  guint id_ = 0;
};

using BusNameOwnership = BusNameHandle<&g_bus_unown_name>;
using BusNameWatch = BusNameHandle<&g_bus_unwatch_name>;

// A GVariant reference. Takes over a full reference, or sinks a floating one.
class VariantRef {
 public:
  VariantRef() = default;
  explicit VariantRef(GVariant* variant) : variant_(variant == nullptr ? nullptr : g_variant_take_ref(variant)) {}
  VariantRef(VariantRef&& other) noexcept : variant_(std::exchange(other.variant_, nullptr)) {}
  VariantRef& operator=(VariantRef&& other) noexcept {
    if (this != &other) {
      reset();
      variant_ = std::exchange(other.variant_, nullptr);
    }
    return *this;
  }
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
  ~VariantRef() { reset(); }

  [[nodiscard]] GVariant* get() const { return variant_; }
  explicit operator bool() const { return variant_ != nullptr; }

 private:
  void reset() {
    if (variant_ != nullptr) g_variant_unref(std::exchange(variant_, nullptr));
  }
  GVariant* variant_ = nullptr;
};

}  // namespace velmo::framework::gtk
