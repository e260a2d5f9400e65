// What a tray menu item holds, shared by the item's copies and by the tray that shows it.
// Any thread may change it; the tray builds its popup menu from the current state each
// time it opens.
#pragma once

#include <mutex>
#include <string>

#include "framework/tray.h"

namespace velmo::framework {

struct MenuItem::State {
  State(std::string item_id, std::string item_text) : id(std::move(item_id)), text(std::move(item_text)) {}

  struct Snapshot {
    std::string text;
    bool enabled = true;
  };
  [[nodiscard]] Snapshot snapshot() const {
    std::lock_guard lock(mutex);
    return {text, enabled};
  }

  const std::string id;
  mutable std::mutex mutex;
  std::string text;     // under mutex
  bool enabled = true;  // under mutex
};

}  // namespace velmo::framework
