// Modal message boxes of the program's own ("Velmo updates"), callable from any thread.
#pragma once

#include <string_view>

namespace velmo::framework {

enum class MessageBoxButtons { ok, yes_no };

// What the user chose, with the values the desktop's message-box call has on Windows.
enum class MessageBoxAnswer : int { ok = 1, yes = 6, no = 7 };

// Shows a box with the information icon, no parent window, presented above other windows.
// For yes_no, No is the default button, and closing the box any other way answers No.
// Blocks the calling thread until the box is closed; on a thread other than the UI thread
// the box is shown by the UI thread while the caller waits.
MessageBoxAnswer show_message_box(std::string_view caption, std::string_view text, MessageBoxButtons buttons);

}  // namespace velmo::framework
