// Modal message boxes of the program's own, callable from any thread.
#pragma once

#include <string_view>

namespace velmo::framework {

enum class MessageBoxButtons { ok, yes_no };

// What the user chose, with the values the desktop's message-box call has on Windows.
enum class MessageBoxAnswer : int { ok = 1, yes = 6, no = 7 };

// Shows a box with the information icon, no parent window, presented above other windows.
// For yes_no, No is the default button (Enter answers No), and closing the box any other
// way answers No; an OK box closed any other way answers OK. Blocks the calling thread
// until the box is closed: on the UI thread the box runs in place (also before the event
// loop runs); another thread has the UI thread show it (the other windows stay usable) and
// waits. A box that cannot be shown, or is torn down unanswered, answers as if closed.
MessageBoxAnswer show_message_box(std::string_view caption, std::string_view text, MessageBoxButtons buttons);

}  // namespace velmo::framework
