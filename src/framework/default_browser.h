// Opening an address with the desktop's default handler for its scheme (for https, the
// user's default browser).
#pragma once

#include <string>

#include "support/expected.h"

namespace velmo::framework {

// The address could not be handed to a handler: none is registered for its scheme, or
// starting it failed.
enum class BrowserOpenError { not_handed_over };

// Hands `address` to the default handler and returns once it has been started. Blocks;
// callable from any thread.
[[nodiscard]] Expected<void, BrowserOpenError> open_in_default_browser(const std::string& address);

}  // namespace velmo::framework
