// Stands in for the user in front of another program's dialog box: waits for a top-level
// dialog box with the caption given, writes the text it shows to a file (UTF-8, one line,
// written beside the file and renamed, so it appears whole), and presses its OK button;
// with --look it only looks and leaves the box alone. As soon as it looks, it makes the
// file's name with ".waiting" added, so a box shown only briefly is not missed by starting
// its program too early. Ends with 0 once it found the box, 1 when none came.
//   box_presser.exe CAPTION RECORD_FILE [--look]
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/win32/window_finder.h"
#include "support/win32/wide_string.h"

namespace {

// Of the finder's patience each: the box's program is started after this one and may take
// a long time to come up on a loaded machine.
constexpr int kRounds = 4;

// The text of the box's last static control that has one (a message box's message).
std::wstring shown_text(HWND box) {
  std::wstring text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t class_name[32] = {};
    GetClassNameW(child, class_name, 32);
    if (std::wstring_view(class_name) != L"Static") continue;
    wchar_t buffer[1024] = {};
    GetWindowTextW(child, buffer, 1024);
    if (buffer[0] != L'\0') text = buffer;
  }
  return text;
}

bool write_record(const std::filesystem::path& record, const std::string& line) {
  auto partial = record;
  partial += L".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << line << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial, record, ec);
  return !ec;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using velmo::framework::win32::testing::wait_for_window;
  const bool look_only = argc == 4 && std::wstring_view(argv[3]) == L"--look";
  if (argc != 3 && !look_only) {
    std::fprintf(stderr, "usage: box_presser CAPTION RECORD_FILE [--look]\n");
    return 2;
  }
  const std::filesystem::path record = argv[2];
  auto waiting = record;
  waiting += L".waiting";
  if (!std::ofstream(waiting)) return 3;
  HWND box = nullptr;
  for (int round = 0; round < kRounds && box == nullptr; ++round) box = wait_for_window(L"#32770", argv[1]);
  if (box == nullptr) return 1;
  if (!write_record(record, velmo::win32::to_utf8(shown_text(box)))) return 3;
  if (!look_only) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  }
  return 0;
}
