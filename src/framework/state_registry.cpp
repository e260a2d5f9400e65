/*
 * Keeps type-erased objects in one mutex-guarded map and removes none, so the raw pointers that
 * lookups return outlast the lock.
 */
#include "framework/state_registry.h"

#include <cstdlib>

namespace velmo::framework {

void StateRegistry::insert(std::type_index type, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  // emplace never overwrites; false means the type was already present.
  if (!objects_.emplace(type, std::move(object)).second) std::abort();
}

void* StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(type);
  return found == objects_.end() ? nullptr : found->second.get();
}

void* StateRegistry::find_or_abort(std::type_index type) const {
  // find locks the non-recursive mutex itself, so it must not be held here.
  void* object = find(type);
  if (object == nullptr) std::abort();
  return object;
}

}  // namespace velmo::framework
