#include "framework/ipc/call_texts.h"

#include "framework/ipc/call_arguments.h"

namespace velmo::framework::ipc {

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string unreadable_arguments_text(std::string_view command) {
  return "the arguments of command " + std::string(command) + " could not be read";
}

std::string arguments_not_json_text(std::string_view command) {
  return "the arguments of command " + std::string(command) + " are not JSON";
}

std::string arguments_too_large_text(std::string_view command, std::size_t most_bytes) {
  return "the arguments of command " + std::string(command) + " are larger than " + std::to_string(most_bytes) +
         " bytes";
}

std::string arguments_too_deep_text(std::string_view command) {
  return "the arguments of command " + std::string(command) + " are nested more than " +
         std::to_string(kMaxArgumentsDepth) + " deep";
}

}  // namespace velmo::framework::ipc
