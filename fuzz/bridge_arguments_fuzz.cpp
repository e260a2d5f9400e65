// The product commands' decoding of a call's arguments, behind the body decoding: the first
// input byte picks the command and whether the call comes from a window, the rest is the
// body. Calls that would open the browser or the share sheet (from a window, a sign-in
// address or a title and text that decode) are not run; capture always fails here, so a
// hearing never starts. Checks, beyond the sanitizers: each call is answered exactly once;
// and a rejection is valid UTF-8 (the page receives it as a JSON string) whose size does not
// grow with what the page sent.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/ipc/call_arguments.h"
#include "lib/command_bridge.h"
#include "lib/fake_app.h"

namespace {

using nlohmann::json;
using velmo::framework::CommandCall;
using velmo::framework::CommandResult;

constexpr std::string_view kCommands[] = {"call_sound_start", "call_sound_stop", "desktop_sign_in",
                                          "desktop_cancel_sign_in", "share_meeting_notes"};
// A rejection names the command and the key and quotes at most a short piece of a value.
constexpr std::size_t kLongestRejection = 1024;
constexpr std::size_t kLongestInput = 64 * 1024;

void check(bool condition) {
  if (!condition) std::abort();
}

class NullChannel final : public velmo::framework::Channel {
 public:
  explicit NullChannel(std::uint64_t id) : Channel(id) {}

 private:
  bool do_send(std::vector<std::uint8_t>&&) override { return true; }
};

bool is_string_member(const json& payload, const char* key) {
  if (!payload.is_object()) return false;
  const auto found = payload.find(key);
  return found != payload.end() && found->is_string();
}

// Whether the call would get past the decoding into work that leaves the process; the
// window is decoded after the sign-in address and before the share's title and text.
bool leaves_the_process(std::string_view command, const json& payload, bool with_window) {
  if (!with_window) return false;
  if (command == "desktop_sign_in") return is_string_member(payload, "authorizationUrl");
  if (command == "share_meeting_notes") return is_string_member(payload, "title") && is_string_member(payload, "text");
  return false;
}

velmo::lib::testing::FakeApp& app() {
  static velmo::lib::testing::FakeApp shared = [] {
    velmo::lib::testing::FakeApp made;
    made.add_window("main");
    return made;
  }();
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestInput) return 0;
  const std::string command(kCommands[data[0] % std::size(kCommands)]);
  const bool with_window = (data[0] & 0x80) == 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto payload = velmo::framework::ipc::parse_arguments(command, body);
  if (!payload || leaves_the_process(command, *payload, with_window)) return 0;

  auto& fake = app();
  std::promise<CommandResult> answer;
  auto answered = answer.get_future();
  CommandCall call{
      command,
      std::move(*payload),
      with_window ? "main" : "",
      with_window ? fake.handle().get_webview_window("main") : std::nullopt,
      fake.handle(),
      [](std::uint64_t id) { return std::make_shared<NullChannel>(id); },
      velmo::framework::Responder(command, [&answer](CommandResult result) { answer.set_value(std::move(result)); })};
  static const velmo::framework::CommandTable commands = velmo::lib::product_commands();
  check(commands.run(call));
  // The commands that run as tasks answer on a runtime worker.
  check(answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  const CommandResult result = answered.get();
  if (!result && result.error().is_string()) {
    const auto& text = result.error().get_ref<const std::string&>();
    check(text.size() <= kLongestRejection);
    try {
      (void)result.error().dump();
    } catch (const json::type_error&) {
      std::abort();  // not UTF-8
    }
  }
  return 0;
}
