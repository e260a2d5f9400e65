#include "framework/message_box.h"

#include <windows.h>

#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

UINT message_box_style(MessageBoxButtons buttons) {
  // Every box: the information icon, brought to the foreground since it has no owner
  // window to come forward with (0x00010040 for a notice, 0x00010144 for a question).
  UINT style = MB_ICONINFORMATION | MB_SETFOREGROUND;
  if (buttons == MessageBoxButtons::yes_no) style |= MB_YESNO | MB_DEFBUTTON2;
  return style;
}

}  // namespace

MessageBoxAnswer show_message_box(std::string_view caption, std::string_view text, MessageBoxButtons buttons) {
  const std::wstring wide_caption = velmo::win32::to_wide(caption);
  const std::wstring wide_text = velmo::win32::to_wide(text);
  // No owner window: the box stands on its own, and the thread that asks (any thread)
  // runs it; the program's other windows stay usable meanwhile.
  const int answer = MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), message_box_style(buttons));
  if (buttons == MessageBoxButtons::ok) return MessageBoxAnswer::ok;
  return answer == IDYES ? MessageBoxAnswer::yes : MessageBoxAnswer::no;
}

}  // namespace velmo::framework
