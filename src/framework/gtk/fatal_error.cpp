// Fatal texts on Linux: a program's standard error reaches its terminal or the session's
// journal, so the line it writes is all there is to show.
#include "framework/platform.h"

namespace velmo::framework {

void platform::show_fatal_error(std::string_view, std::string_view) {}

}  // namespace velmo::framework
