// The updater plug-in: takes its settings from the configuration's updater section, which
// it checks when the application is built.
#pragma once

#include <memory>

#include "framework/app.h"

namespace velmo::framework::updater {

// Fails to initialise when an endpoint is not a URL.
[[nodiscard]] std::unique_ptr<Plugin> updater_plugin();

}  // namespace velmo::framework::updater
