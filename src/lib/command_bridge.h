// The program's commands: call_sound_start, call_sound_stop, desktop_sign_in,
// desktop_cancel_sign_in and share_meeting_notes. Each decodes its arguments from the call
// in declaration order and hands the work to its subsystem; desktop_sign_in and
// share_meeting_notes run as tasks on the runtime, the others on the UI thread. Every call
// a command takes is answered exactly once.
#pragma once

#include "framework/command_table.h"

namespace velmo::lib {

// The table the application registers with its builder; share_meeting_notes's arguments
// may be larger than the framework's cap, up to the most its share can take.
[[nodiscard]] framework::CommandTable product_commands();

}  // namespace velmo::lib
