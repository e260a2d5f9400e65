// The life and thread rules every stand-in object enforces. A reference count that only
// the program's references make up: a Release after the last one is a fault, and so is a
// call on an object whose last reference is gone. Objects are kept as husks until the
// DLL unloads, so that such late calls are reported instead of crashing; at unload, every
// object still referenced is reported. Every call must come from the thread that created
// the environment, and not from inside a message another thread or process sent.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

namespace velmo::stand_in {

class Tracked {
 public:
  explicit Tracked(std::string name) : name_(std::move(name)) {}
  virtual ~Tracked() = default;
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  ULONG add_reference();
  ULONG release_reference();
  // At the top of every method: false (with a fault said) when the call comes from another
  // thread or reaches a released object.
  bool enter(const char* method) const;
  [[nodiscard]] ULONG references() const { return references_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // Whether QueryInterface hands out `id` among the interfaces the class implements.
  [[nodiscard]] virtual bool accepts(REFIID) const { return true; }

 private:
  std::string name_;
  ULONG references_ = 0;
  bool handed_out_ = false;
};

// The registry that keeps every object until unload.
void keep(std::unique_ptr<Tracked> object);
// Says a fault for every object still referenced; called once, at unload.
void report_referenced_objects();

// A new object of type T, kept by the registry, with no reference yet.
template <class T, class... Args>
T* make(Args&&... args) {
  auto object = std::make_unique<T>(std::forward<Args>(args)...);
  T* pointer = object.get();
  keep(std::move(object));
  return pointer;
}

// Hands `object` to the program through an out parameter: one reference for it.
template <class Interface, class T>
HRESULT hand_out(T* object, Interface** out) {
  if (out == nullptr) return E_POINTER;
  object->AddRef();
  *out = object;
  return S_OK;
}

// The thread that created the environment, the only one allowed to call.
void set_ui_thread(DWORD thread);
[[nodiscard]] DWORD ui_thread();

}  // namespace velmo::stand_in

// QueryInterface, AddRef and Release of a class that implements one chain of interfaces,
// each of `ids`.
#define VELMO_STAND_IN_UNKNOWN(Primary, ...)                                    \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override { \
    if (object == nullptr) return E_POINTER;                                    \
    *object = nullptr;                                                          \
    if (!enter("QueryInterface")) return E_UNEXPECTED;                          \
    for (const IID* known : {&IID_IUnknown, __VA_ARGS__}) {                     \
      if (IsEqualIID(id, *known) && accepts(id)) {                              \
        *object = static_cast<Primary*>(this);                                  \
        add_reference();                                                        \
        return S_OK;                                                            \
      }                                                                         \
    }                                                                           \
    return E_NOINTERFACE;                                                       \
  }                                                                             \
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }         \
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
