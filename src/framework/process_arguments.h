// The process's own command line, as the operating system gave it: program path first,
// each argument as its raw bytes.
#pragma once

#include <string>
#include <vector>

namespace velmo::framework {

[[nodiscard]] std::vector<std::string> process_arguments();

}  // namespace velmo::framework
