// Message boxes under wine, which shows and answers them as Windows does. Wine does not
// report the default button faithfully, so those are left unchecked.
#include "framework/message_box.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/window_finder.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {
namespace {

using win32::testing::wait_for_window;

// Filled by the helper thread and read by the test after the join.
struct SeenBox {
  bool found = false;
  std::wstring text;
  std::vector<int> buttons;  // the dialog ids of the push buttons, in child order
  bool information_icon = false;
  // Starts as true, so the check for an unowned box can pass only if a box was really looked at.
  bool owned = true;
};

// Has to run on a second thread, because show_message_box() does not return until the box is
// answered. "#32770" is the window class of Windows dialogs. Everything is read before the click,
// since the box is gone after it.
SeenBox look_and_click(int button_id) {
  SeenBox seen;
  HWND box = wait_for_window(L"#32770", L"Velmo updates");
  if (box == nullptr) return seen;
  seen.found = true;
  seen.owned = GetWindow(box, GW_OWNER) != nullptr;
  // Loading a system icon gives a shared handle, so it can be compared with the box's icon
  // directly and must not be destroyed.
  const HICON information = LoadIconW(nullptr, IDI_INFORMATION);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t class_name[32] = {};
    GetClassNameW(child, class_name, 32);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const std::wstring name(class_name);
    if (name == L"Button") {
      seen.buttons.push_back(GetDlgCtrlID(child));
    } else if (name == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
      // SS_ICON is one value within the type bits and not a flag of its own, which is why the
      // style is masked and compared as a whole.
      seen.information_icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == information;
    } else if (name == L"Static") {
      wchar_t text[512] = {};
      GetWindowTextW(child, text, 512);
      // An empty static control does not overwrite text already found.
      if (text[0] != L'\0') seen.text = text;
    }
  }
  // Sends the dialog what a pressed button would: the id in the low word, BN_CLICKED in the high
  // one, and the button's handle. Posting returns at once instead of waiting for the dialog to
  // handle it.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, button_id)));
  return seen;
}

TEST(UpdateMessageBox, ShowsTheTextWithTheInformationIconAndAnswersTheButtonPressed) {
  struct Case {
    const char* text;
    MessageBoxButtons buttons;
    int press;
    MessageBoxAnswer answer;
    std::vector<int> expected_buttons;
  };
  const Case cases[] = {
      {"You're using the latest version of Velmo.", MessageBoxButtons::ok, IDOK, MessageBoxAnswer::ok, {IDOK}},
      {"Velmo 0.2.0 is available. Download it now?",
       MessageBoxButtons::yes_no,
       IDYES,
       MessageBoxAnswer::yes,
       {IDYES, IDNO}},
      {"Velmo 0.2.0 is available. Download it now?",
       MessageBoxButtons::yes_no,
       IDNO,
       MessageBoxAnswer::no,
       {IDYES, IDNO}},
      {"Caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xB5", MessageBoxButtons::ok, IDOK, MessageBoxAnswer::ok, {IDOK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SeenBox seen;
    std::thread helper([&] { seen = look_and_click(c.press); });
    const MessageBoxAnswer answer = show_message_box("Velmo updates", c.text, c.buttons);
    helper.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.text, velmo::win32::to_wide(c.text));
    std::vector<int> buttons = seen.buttons;
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, c.expected_buttons);
    EXPECT_TRUE(seen.information_icon);
    EXPECT_FALSE(seen.owned);
  }
}

}  // namespace
}  // namespace velmo::framework
