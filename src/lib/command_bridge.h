// The command bridge: the program's command handler. It knows exactly five commands
// (call_sound_start, call_sound_stop, desktop_sign_in, desktop_cancel_sign_in,
// share_meeting_notes), decodes each one's arguments from the call in declaration order,
// runs the synchronous ones on the calling (UI) thread and the asynchronous ones as tasks
// on the runtime, and answers every call it takes exactly once.
#pragma once

#include "framework/command.h"

namespace velmo::lib {

// Returns false, leaving the call untouched, for a name that is none of the five.
bool handle_command(framework::CommandCall& call);

// The commands whose arguments may be larger than the framework's cap, each with the most
// bytes its call's body can legally take.
[[nodiscard]] framework::ArgumentLimits command_argument_limits();

}  // namespace velmo::lib
