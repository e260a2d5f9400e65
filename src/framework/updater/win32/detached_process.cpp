#include "framework/updater/detached_process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "support/win32/wide_string.h"

namespace velmo::framework::updater {

namespace {

// One argument as the program's command-line parser (CommandLineToArgvW and the C
// runtime's) reads it back: quoted when it holds a space, a tab or a quote or is empty,
// with backslashes doubled where they precede a quote.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

// The program is opened as the shell opens it: ShellExecuteW with the verb "open". It is
// not a child that this process waits for, so it goes on after this process ends.
Expected<void, std::string> start_detached(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
  std::wstring parameters;
  for (const auto& argument : arguments) append_argument(parameters, velmo::win32::to_wide(argument));
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", program.wstring().c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
  // A value above 32 is success; anything else is the error code.
  const auto code = reinterpret_cast<std::intptr_t>(result);
  if (code <= 32) return Unexpected("ShellExecuteW failed with code " + std::to_string(code));
  return {};
}

}  // namespace velmo::framework::updater
