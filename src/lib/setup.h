// The setup step, run once on the UI thread when the event loop is ready: the staged
// update, the start address, the product title, the window and the tray.
#pragma once

#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "support/expected.h"
#include "support/url/url.h"

namespace velmo::lib {

Expected<void, std::string> setup_app(const framework::AppHandle& app);

// The device-app address, or the target of a deep link given as the first argument
// after the program path.
[[nodiscard]] url::Url start_address(const std::vector<std::string>& arguments);

}  // namespace velmo::lib
