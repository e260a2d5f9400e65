#include "framework/ipc/call_texts.h"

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

}  // namespace velmo::framework::ipc
