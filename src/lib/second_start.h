// What the running instance does when the program is started again: open the deep link
// the second start carries, if any (otherwise load a page that failed to load again), and
// bring the window forward.
#pragma once

#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "support/url/url.h"

namespace velmo::lib {

// UI thread. `arguments` is the other instance's command line, program path first; the
// working directory is not used.
void on_second_start(const framework::AppHandle& app, std::vector<std::string> arguments,
                     std::string working_directory);

// UI thread. Navigates the main window to `target` unless it shows exactly that address
// already (both normalised), then shows it.
void open_device_app_link(const framework::AppHandle& app, const url::Url& target);

}  // namespace velmo::lib
