// Programs a test under wine starts for itself: mostly the test program again, in another
// role (a later start of the program, a writer to be killed), and a sound server's tools.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "support/win32/unique_handle.h"

namespace velmo::testing {

// The path of this test program.
inline std::wstring this_program() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Starts the command line `command` (its program first), in `directory` when one is given;
// the new process, or an empty handle when it did not start.
inline win32::UniqueHandle start_program(std::wstring command, const std::filesystem::path& directory = {}) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    return {};
  }
  CloseHandle(process.hThread);
  return win32::UniqueHandle(process.hProcess);
}

// The exit status of the ended `process`; 99 when there is none to read.
inline DWORD exit_status(HANDLE process) {
  DWORD status = 99;
  if (!GetExitCodeProcess(process, &status)) return 99;
  return status;
}

// Runs this thread's messages (the windows a test's code under test made) until `process`
// ends; its exit status.
inline DWORD pump_messages_until_exit(HANDLE process) {
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return exit_status(process);
}

}  // namespace velmo::testing
