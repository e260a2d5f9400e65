// What the fake share class saw, read by the tests through the DLL's export
// "velmo_fake_share_record".
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace velmo::framework::win32::testing {

struct FakeShareRecord {
  int shown = 0;            // ShowShareUIForWindow calls that succeeded
  int handlers_called = 0;  // data-requested handler calls, all openings together
  int attached = 0;         // handlers attached right now
  std::wstring title;       // the last title and text put into a data package
  std::wstring text;
  bool sender_given = false;        // the last handler call had the manager as its sender
  std::vector<std::wstring> calls;  // "add 1", "remove 1", ... by token, in call order
  // Set by the test: whether ShowShareUIForWindow raises the data request at once (as the
  // system's sheet does as it opens) or leaves it to velmo_fake_share_raise, and whether
  // it fails.
  bool raise_on_show = true;
  bool refuse_show = false;
};

using FakeShareRecordFunction = FakeShareRecord* (*)();
// Raises the data request of the window's manager, as a sheet that asks late does.
using FakeShareRaiseFunction = void (*)(HWND);

}  // namespace velmo::framework::win32::testing
