#include "lib/command_bridge.h"

#include <string>
#include <string_view>

#include "browser_sign_in/browser_sign_in.h"
#include "browser_sign_in/sign_in_commands.h"
#include "framework/channel_reference.h"
#include "framework/default_browser.h"
#include "hearing/call_sound_commands.h"
#include "hearing/hearing.h"
#include "share_notes/share_arguments.h"
#include "share_notes/share_meeting_notes.h"

namespace velmo::lib {

namespace {

using browser_sign_in::BrowserSignIn;
using framework::ChannelRef;
using framework::CommandCall;
using framework::CommandResult;
using framework::Responder;
using framework::WebviewWindow;
using hearing::Hearing;
using nlohmann::json;

// ---- Argument decoding. Each failure is the text the call is rejected with. ----

template <class T>
using Decoded = Expected<T, std::string>;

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

Decoded<std::string> string_argument(const CommandCall& call, std::string_view key) {
  const json* value = payload_member(call, key);
  if (value == nullptr) return Unexpected(missing_key(call, key));
  if (!value->is_string()) {
    return Unexpected("invalid args `" + std::string(key) + "` for command `" + call.command +
                      "`: invalid type: " + describe(*value) + ", expected a string");
  }
  return value->get<std::string>();
}

Decoded<ChannelRef> channel_argument(CommandCall& call, std::string_view key) {
  const json* value = payload_member(call, key);
  if (value == nullptr) return Unexpected(missing_key(call, key));
  const auto id =
      value->is_string() ? framework::parse_channel_reference(value->get_ref<const std::string&>()) : std::nullopt;
  if (!id) {
    return Unexpected("invalid channel value `" + value_text(*value) + "`, expected a string in the `" +
                      std::string(framework::channel_reference_prefix) + "ID` format");
  }
  if (!call.open_channel) return Unexpected(std::string("the calling webview belongs to no window"));
  return call.open_channel(*id);
}

Decoded<WebviewWindow> window_argument(const CommandCall& call) {
  if (!call.window) return Unexpected(std::string("the calling webview belongs to no window"));
  return *call.window;
}

void reject_with(Responder& responder, std::string text) { responder.reject(json(std::move(text))); }

CommandResult error_code(std::string_view code) { return CommandResult(Unexpected(json(std::string(code)))); }

// ---- Command bodies: one function per command; each hands the work to its subsystem. ----

// call_sound_start and call_sound_stop: hearing/call_sound_commands.h.

void desktop_sign_in(const framework::AppHandle& app, std::string authorization_url, BrowserSignIn& sign_in,
                     WebviewWindow window, Responder responder) {
  browser_sign_in::SignInEnvironment environment{
      &app.runtime(), framework::open_in_default_browser,
      // The window is touched only on the UI thread; a failed focus request changes nothing.
      [window = std::move(window), ui = app.ui_thread()] { ui->post([window] { (void)window.set_focus(); }); }};
  browser_sign_in::desktop_sign_in(
      sign_in, std::move(authorization_url), std::move(environment),
      [responder = std::move(responder)](Expected<std::string, std::string> answer) mutable {
        if (answer) {
          responder.resolve(json(std::move(*answer)));
        } else {
          responder.respond(error_code(answer.error()));
        }
      });
}

void share_meeting_notes(const framework::AppHandle& app, WebviewWindow window, std::string title, std::string text,
                         Responder responder) {
  share_notes::NativeWindowSource native_window =
      [window = std::move(window)]() -> framework::ShareResult<framework::NativeWindow> {
    const framework::NativeWindow native = window.native_window();
    if (native.handle == nullptr) return Unexpected(framework::ShareSheetError::invalid_window);
    return native;
  };
  share_notes::share_meeting_notes(
      app.runtime(), app.state<share_notes::NotesSharing>(), std::move(native_window), std::move(title),
      std::move(text), [responder = std::move(responder)](share_notes::ShareOutcome outcome) mutable {
        responder.respond(outcome ? CommandResult(json(nullptr)) : error_code(outcome.error()));
      });
}

// ---- Dispatch ----

void run_call_sound_start(CommandCall& call) {
  auto on_sound = channel_argument(call, "onSound");
  if (!on_sound) return reject_with(call.responder, std::move(on_sound.error()));
  Hearing& state = call.app.state<Hearing>();
  auto sample_rate = hearing::call_sound_start(state, std::move(*on_sound));
  call.responder.respond(sample_rate ? CommandResult(json(*sample_rate)) : error_code(sample_rate.error()));
}

void run_call_sound_stop(CommandCall& call) {
  hearing::call_sound_stop(call.app.state<Hearing>());
  call.responder.resolve(nullptr);
}

void run_desktop_cancel_sign_in(CommandCall& call) {
  browser_sign_in::desktop_cancel_sign_in(call.app.state<BrowserSignIn>());
  call.responder.resolve(nullptr);
}

void run_desktop_sign_in(CommandCall& call) {
  auto authorization_url = string_argument(call, "authorizationUrl");
  if (!authorization_url) return reject_with(call.responder, std::move(authorization_url.error()));
  BrowserSignIn& pending = call.app.state<BrowserSignIn>();
  auto window = window_argument(call);
  if (!window) return reject_with(call.responder, std::move(window.error()));
  desktop_sign_in(call.app, std::move(*authorization_url), pending, std::move(*window), std::move(call.responder));
}

void run_share_meeting_notes(CommandCall& call) {
  auto window = window_argument(call);
  if (!window) return reject_with(call.responder, std::move(window.error()));
  auto title = string_argument(call, "title");
  if (!title) return reject_with(call.responder, std::move(title.error()));
  auto text = string_argument(call, "text");
  if (!text) return reject_with(call.responder, std::move(text.error()));
  share_meeting_notes(call.app, std::move(*window), std::move(*title), std::move(*text), std::move(call.responder));
}

// An asynchronous command: a runtime task that owns the call decodes it and runs the body.
void spawn_task(CommandCall& call, void (*run)(CommandCall&)) {
  framework::Runtime& runtime = call.app.runtime();
  runtime.spawn([owned = std::move(call), run]() mutable { run(owned); });
}

}  // namespace

bool handle_command(CommandCall& call) {
  const std::string_view name = call.command;
  if (name == "call_sound_start") {
    run_call_sound_start(call);
  } else if (name == "call_sound_stop") {
    run_call_sound_stop(call);
  } else if (name == "desktop_sign_in") {
    spawn_task(call, run_desktop_sign_in);
  } else if (name == "desktop_cancel_sign_in") {
    run_desktop_cancel_sign_in(call);
  } else if (name == "share_meeting_notes") {
    spawn_task(call, run_share_meeting_notes);
  } else {
    return false;
  }
  return true;
}

framework::ArgumentLimits command_argument_limits() {
  return {{"share_meeting_notes", share_notes::kMostArgumentBytes}};
}

}  // namespace velmo::lib
