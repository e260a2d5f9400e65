// Move-only owners of the GDBus handles the tray keeps besides its connection (a
// GObjectPtr): an exported object, an owned bus name, a watched bus name and a GVariant
// reference. Each releases its handle exactly once; copying is deleted.
#pragma once

#include <gio/gio.h>

#include "support/unique_resource.h"

namespace velmo::framework::gtk {

// An object exported on a connection, which the registration keeps a reference to.
struct ExportedObject {
  GDBusConnection* connection = nullptr;
  guint id = 0;
  friend bool operator==(const ExportedObject&, const ExportedObject&) = default;
};

struct ExportedObjectTraits {
  using Handle = ExportedObject;
  static constexpr Handle empty() { return {}; }
  static void release(Handle exported) {
    g_dbus_connection_unregister_object(exported.connection, exported.id);
    g_object_unref(exported.connection);
  }
};

// An object exported on a connection; unexported when the owner goes. A failed export
// (id 0) owns nothing.
class ObjectRegistration : public UniqueResource<ExportedObjectTraits> {
 public:
  ObjectRegistration() = default;
  ObjectRegistration(GDBusConnection* connection, guint id)
      : UniqueResource(id == 0 ? ExportedObject{}
                               : ExportedObject{static_cast<GDBusConnection*>(g_object_ref(connection)), id}) {}
};

// A bus name owned (g_bus_own_name*) or watched (g_bus_watch_name*); the id is handed
// back with the matching release call when the owner goes.
template <void (*Release)(guint)>
struct BusNameTraits {
  using Handle = guint;
  static constexpr Handle empty() { return 0U; }
  static void release(Handle id) { Release(id); }
};

using BusNameOwnership = UniqueResource<BusNameTraits<&g_bus_unown_name>>;
using BusNameWatch = UniqueResource<BusNameTraits<&g_bus_unwatch_name>>;

struct VariantTraits {
  using Handle = GVariant*;
  static constexpr Handle empty() { return nullptr; }
  static void release(Handle variant) { g_variant_unref(variant); }
};

// A GVariant reference. Takes over a full reference, or sinks a floating one.
class VariantRef : public UniqueResource<VariantTraits> {
 public:
  VariantRef() = default;
  explicit VariantRef(GVariant* variant) : UniqueResource(variant == nullptr ? nullptr : g_variant_take_ref(variant)) {}
};

}  // namespace velmo::framework::gtk
