// The update check started from the tray: ask the updater, offer a newer release, download
// it and stage it for the next start.
#pragma once

#include "updates/update_menu.h"
#include "updates/updates_app.h"

namespace velmo::updates {

// Called on the UI thread when the update entry is chosen; returns at once. Starts one
// background check unless one is running. `menu` lives for the rest of the process.
void check_for_updates(const UpdatesApp& app, UpdateMenu& menu);

}  // namespace velmo::updates
