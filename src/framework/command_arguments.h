// Typed arguments of a command call, read from the arguments object the page sent. Each
// failure is the text the call is rejected with; it names the command and the key and
// quotes at most a short piece of what the page sent.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/channel.h"
#include "framework/command.h"
#include "framework/webview_window.h"
#include "support/expected.h"

namespace velmo::framework {

template <class T>
using DecodedArgument = Expected<T, std::string>;

// The member `key`, which must be a string.
[[nodiscard]] DecodedArgument<std::string> string_argument(const CommandCall& call, std::string_view key);

// The member `key`, a channel reference of the page's (see channel_reference.h), opened as
// a channel of the calling frame.
[[nodiscard]] DecodedArgument<ChannelRef> channel_argument(CommandCall& call, std::string_view key);

// The calling window; a webview that belongs to no window has none.
[[nodiscard]] DecodedArgument<WebviewWindow> window_argument(const CommandCall& call);

}  // namespace velmo::framework
