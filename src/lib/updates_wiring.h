// The updates subsystem bound to the running application: its configuration, data
// directory, runtime, message boxes and tray item.
#pragma once

#include <memory>

#include "framework/app_handle.h"
#include "framework/tray.h"
#include "updates/update_menu.h"
#include "updates/updates_app.h"

namespace velmo::lib {

// What the update paths use of `app`; the result keeps the application's shared parts alive.
[[nodiscard]] updates::UpdatesApp updates_app(const framework::AppHandle& app);

// The `UpdateMenu` state for the tray's "check-for-updates" item, busy false.
[[nodiscard]] std::unique_ptr<updates::UpdateMenu> make_update_menu(const framework::MenuItem& item);

// The tray's action for "check-for-updates": a check with the registered `UpdateMenu`.
void check_for_updates(const framework::AppHandle& app);

// The setup step's staged-update step.
void install_staged_update(const framework::AppHandle& app);

}  // namespace velmo::lib
