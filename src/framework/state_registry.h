// The state registry: at most one object per type, registered once and kept for as long
// as the application lives. Lookups by type from any thread; the objects carry their own
// synchronisation. Registering a second object of a type is a programming error and ends
// the process.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace velmo::framework {

class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // Takes `object` for the rest of the registry's life. Aborts when `T` is already there.
  template <class T>
  void manage(std::unique_ptr<T> object) {
    insert(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)));
  }

  // The object registered for `T`, or nullptr.
  template <class T>
  [[nodiscard]] T* try_get() const {
    return static_cast<T*>(find(std::type_index(typeid(T))));
  }

  // The object registered for `T`; aborts when there is none (a defect of the build).
  template <class T>
  [[nodiscard]] T& get() const {
    return *static_cast<T*>(find_or_abort(std::type_index(typeid(T))));
  }

 private:
  void insert(std::type_index type, std::shared_ptr<void> object);
  [[nodiscard]] void* find(std::type_index type) const;
  [[nodiscard]] void* find_or_abort(std::type_index type) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace velmo::framework
