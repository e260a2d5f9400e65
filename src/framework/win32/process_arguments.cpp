#include "framework/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "support/win32/wide_string.h"

namespace velmo::framework {

std::vector<std::string> process_arguments() {
  // The command line split by the system's own rules. An argument that is not valid
  // Unicode (a lone surrogate) stays invalid in UTF-8 too, so no check mistakes it for text.
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::string> arguments;
  if (!argv) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(velmo::win32::to_utf8(argv.get()[i]));
  return arguments;
}

}  // namespace velmo::framework
