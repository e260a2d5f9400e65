// A call's arguments are the body a page posts: any bytes, for any command name. The input is
// the command name, a LF and the body. Checks, beyond the sanitizers, against the JSON parser
// itself: JSON nested no deeper than the limit is taken as the same value, deeper JSON and
// text that is not JSON are refused with a text about that command; and each string the
// bridge may read as a channel reference names the channel its canonical form names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/channel_reference.h"
#include "framework/ipc/call_arguments.h"

namespace {

using nlohmann::json;

// Bodies up to this size are under the argument limit of every command.
constexpr std::size_t kBodyUnderEveryLimit = 4096;
constexpr std::size_t kLongestInput = 64 * 1024;

void check(bool condition) {
  if (!condition) std::abort();
}

// Whether arrays and objects nest more than `limit` deep (a scalar is 0 deep, [] and {} are
// 1); looks no deeper than that, so a deep value costs no deep recursion.
bool nested_deeper_than(const json& value, std::size_t limit) {
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  return std::any_of(value.begin(), value.end(),
                     [limit](const json& element) { return nested_deeper_than(element, limit - 1); });
}

// What the bridge does with a string argument that should be a channel.
void check_channel_reference(const json& value) {
  if (!value.is_string()) return;
  const auto id = velmo::framework::parse_channel_reference(value.get_ref<const std::string&>());
  if (!id) return;
  check(velmo::framework::parse_channel_reference(velmo::framework::format_channel_reference(*id)) == id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view command = input.substr(0, newline);
  const std::string_view body = input.substr(newline + 1);

  const auto arguments = velmo::framework::ipc::parse_arguments(command, body);
  if (body.empty()) {
    check(arguments && *arguments == json::object());
    return 0;
  }
  // The reference parse cannot overflow a stack: the input's size bounds the nesting, and
  // the library parses and destroys values without recursion. It stops at a NUL byte as at
  // the end of the text, but JSON holds none, so a body with one is not JSON.
  const json reference =
      body.find('\0') == std::string_view::npos ? json::parse(body, nullptr, false) : json(json::value_t::discarded);
  const bool deep =
      !reference.is_discarded() && nested_deeper_than(reference, velmo::framework::ipc::kMaxArgumentsDepth);
  if (arguments) {
    check(!reference.is_discarded() && !deep && *arguments == reference);
    if (arguments->is_object()) {
      for (const auto& member : arguments->items()) check_channel_reference(member.value());
    }
    return 0;
  }
  const std::string about_command = "the arguments of command " + std::string(command) + " ";
  check(arguments.error().starts_with(about_command));
  check(reference.is_discarded() || deep || body.size() > kBodyUnderEveryLimit);
  return 0;
}
