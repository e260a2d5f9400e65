// What the fake share class saw, read by the tests through the DLL's export
// "velmo_fake_share_record".
#pragma once

#include <string>

namespace velmo::framework::win32::testing {

struct FakeShareRecord {
  int shown = 0;            // ShowShareUIForWindow calls that succeeded
  int handlers_called = 0;  // data-requested handler calls, all openings together
  int attached = 0;         // handlers attached right now
  std::wstring title;       // the last title and text put into a data package
  std::wstring text;
  bool sender_given = false;  // the last handler call had the manager as its sender
};

using FakeShareRecordFunction = FakeShareRecord* (*)();

}  // namespace velmo::framework::win32::testing
