// What the stand-in runtime tells the test: its trace lines ("stand-in: ..." on the
// program's standard error) and the faults it finds in how the program uses the runtime
// ("stand-in fault: ..."), which every test run checks for.
#pragma once

#include <windows.h>

#include <string>

namespace velmo::stand_in {

void say(const std::string& line);
void fault(const std::string& text);
// A method the stand-in does not implement was reached: a fault, and E_NOTIMPL.
HRESULT unimplemented(const char* method);

}  // namespace velmo::stand_in
