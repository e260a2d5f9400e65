#include "framework/ipc/call_arguments.h"

#include "framework/ipc/call_texts.h"

namespace velmo::framework::ipc {

namespace {

// The deepest nesting of arrays and objects in `text`, counting only brackets outside
// strings; stops counting once `limit` is passed. For text that is not JSON the figure
// means nothing, and the parser then refuses it anyway.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Expected<nlohmann::json, std::string> parse_arguments(std::string_view command, std::string_view body,
                                                      std::size_t most_bytes) {
  if (body.empty()) return nlohmann::json::object();
  if (body.size() > most_bytes) return Unexpected(arguments_too_large_text(command, most_bytes));
  if (nesting_depth(body, kMaxArgumentsDepth) > kMaxArgumentsDepth) {
    return Unexpected(arguments_too_deep_text(command));
  }
  // The JSON parser takes a NUL byte for the end of the text, which would leave what follows
  // it unread; JSON holds none (a NUL in a string is written as an escape).
  if (body.find('\0') != std::string_view::npos) return Unexpected(arguments_not_json_text(command));
  nlohmann::json payload = nlohmann::json::parse(body, nullptr, false);
  if (payload.is_discarded()) return Unexpected(arguments_not_json_text(command));
  return payload;
}

}  // namespace velmo::framework::ipc
