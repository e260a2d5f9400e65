/*
 * Recovers the command line from procfs by splitting it at NUL bytes; an unreadable file gives an
 * empty list.
 */
#include "framework/process_arguments.h"

#include <fstream>
#include <iterator>

namespace velmo::framework {

std::vector<std::string> process_arguments() {
  // Linux gives the command line as NUL-terminated strings, argv[0] first.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      arguments.push_back(text.substr(start));
      break;
    }
    // Empty arguments are kept: "a\0\0b\0" gives "a", "" and "b", and the final NUL adds no extra
    // entry.
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace velmo::framework
