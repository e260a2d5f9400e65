#include "framework/command_arguments.h"

#include <cstddef>

#include "framework/channel_reference.h"

namespace velmo::framework {

namespace {

using nlohmann::json;

// Strings in a rejection text are cut to this many bytes.
constexpr std::size_t kQuotedStringBytes = 64;

// A short text for a value the page sent, built from scalars only: a nested value is shown
// as "[…]" or "{…}" whatever is inside it, and a long string is cut (at a character
// boundary) and marked with "…". The page decides what it sends, so the text's size and the
// work to build it must not depend on it.
std::string value_text(const json& value) {
  switch (value.type()) {
    case json::value_t::array:
      return "[…]";
    case json::value_t::object:
      return "{…}";
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() <= kQuotedStringBytes) return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
      std::size_t cut = kQuotedStringBytes;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      return json(text.substr(0, cut) + "…").dump(-1, ' ', false, json::error_handler_t::replace);
    }
    default:
      return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// How a value that is not what was asked for is described, after the JSON type.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value_text(value) + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value_text(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + value_text(value) + "`";
    case json::value_t::string:
      return "string " + value_text(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const json* payload_member(const CommandCall& call, std::string_view key) {
  if (!call.payload.is_object()) return nullptr;
  const auto found = call.payload.find(key);
  return found == call.payload.end() ? nullptr : &*found;
}

std::string missing_key(const CommandCall& call, std::string_view key) {
  return "command " + call.command + " missing required key " + std::string(key);
}

}  // namespace

DecodedArgument<std::string> string_argument(const CommandCall& call, std::string_view key) {
  const json* value = payload_member(call, key);
  if (value == nullptr) return Unexpected(missing_key(call, key));
  if (!value->is_string()) {
    return Unexpected("invalid args `" + std::string(key) + "` for command `" + call.command +
                      "`: invalid type: " + describe(*value) + ", expected a string");
  }
  return value->get<std::string>();
}

DecodedArgument<ChannelRef> channel_argument(CommandCall& call, std::string_view key) {
  const json* value = payload_member(call, key);
  if (value == nullptr) return Unexpected(missing_key(call, key));
  const auto id = value->is_string() ? parse_channel_reference(value->get_ref<const std::string&>()) : std::nullopt;
  if (!id) {
    return Unexpected("invalid channel value `" + value_text(*value) + "`, expected a string in the `" +
                      std::string(kChannelReferencePrefix) + "ID` format");
  }
  if (!call.open_channel) return Unexpected(std::string("the calling webview belongs to no window"));
  return call.open_channel(*id);
}

DecodedArgument<WebviewWindow> window_argument(const CommandCall& call) {
  if (!call.window) return Unexpected(std::string("the calling webview belongs to no window"));
  return *call.window;
}

}  // namespace velmo::framework
