#include "lib/command_bridge.h"

#include <string>
#include <string_view>

#include "browser_sign_in/browser_sign_in.h"
#include "browser_sign_in/sign_in_commands.h"
#include "framework/command_arguments.h"
#include "framework/default_browser.h"
#include "hearing/hearing.h"
#include "share_notes/share_arguments.h"
#include "share_notes/share_meeting_notes.h"

namespace velmo::lib {

namespace {

using browser_sign_in::BrowserSignIn;
using framework::channel_argument;
using framework::CommandCall;
using framework::CommandResult;
using framework::CommandRun;
using framework::Responder;
using framework::string_argument;
using framework::WebviewWindow;
using framework::window_argument;
using hearing::Hearing;
using nlohmann::json;

void reject_with(Responder& responder, std::string text) { responder.reject(json(std::move(text))); }

// Subsystem failures reach the page as a bare code string, while failed decoding goes through
// reject_with as a readable text.
CommandResult error_code(std::string_view code) { return CommandResult(Unexpected(json(std::string(code)))); }

// ---- Command bodies: one function per command; each hands the work to its subsystem. ----

void desktop_sign_in(const framework::AppHandle& app, std::string authorization_url, BrowserSignIn& sign_in,
                     WebviewWindow window, Responder responder) {
  // The focus closure owns its window and its UI thread reference, so it stays usable after this
  // function returns; each request posts its own copy of the window.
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
  // The handle is read when the sharing code asks for it, not when the command arrives, so a
  // window without a native handle at that moment yields invalid_window.
  share_notes::NativeWindowSource native_window =
      [window = std::move(window)]() -> framework::ShareResult<framework::NativeWindow> {
    const framework::NativeWindow native = window.native_window();
    if (native.handle == nullptr) return Unexpected(framework::ShareSheetError::invalid_window);
    return native;
  };
  share_notes::share_meeting_notes(
      app.runtime(), app.state<share_notes::NotesSharing>(), std::move(native_window), std::move(title),
      std::move(text), [responder = std::move(responder)](share_notes::ShareOutcome outcome) mutable {
        // Success has no value to report, so the page gets null.
        responder.respond(outcome ? CommandResult(json(nullptr)) : error_code(outcome.error()));
      });
}

// ---- Each command: its arguments decoded in declaration order, then its body. ----

void run_call_sound_start(CommandCall& call) {
  auto on_sound = channel_argument(call, "onSound");
  if (!on_sound) return reject_with(call.responder, std::move(on_sound.error()));
  auto sample_rate = call.app.state<Hearing>().start(call.app.runtime(), std::move(*on_sound));
  call.responder.respond(sample_rate ? CommandResult(json(*sample_rate)) : error_code(sample_rate.error()));
}

void run_call_sound_stop(CommandCall& call) {
  call.app.state<Hearing>().stop();
  call.responder.resolve(nullptr);
}

void run_desktop_cancel_sign_in(CommandCall& call) {
  browser_sign_in::desktop_cancel_sign_in(call.app.state<BrowserSignIn>());
  call.responder.resolve(nullptr);
}

// The URL is decoded before the window is checked, so a call lacking both is rejected for the
// missing key.
void run_desktop_sign_in(CommandCall& call) {
  auto authorization_url = string_argument(call, "authorizationUrl");
  if (!authorization_url) return reject_with(call.responder, std::move(authorization_url.error()));
  BrowserSignIn& pending = call.app.state<BrowserSignIn>();
  auto window = window_argument(call);
  if (!window) return reject_with(call.responder, std::move(window.error()));
  desktop_sign_in(call.app, std::move(*authorization_url), pending, std::move(*window), std::move(call.responder));
}

// Here the window comes first: a call lacking window, title and text is rejected for the window
// alone.
void run_share_meeting_notes(CommandCall& call) {
  auto window = window_argument(call);
  if (!window) return reject_with(call.responder, std::move(window.error()));
  auto title = string_argument(call, "title");
  if (!title) return reject_with(call.responder, std::move(title.error()));
  auto text = string_argument(call, "text");
  if (!text) return reject_with(call.responder, std::move(text.error()));
  share_meeting_notes(call.app, std::move(*window), std::move(*title), std::move(*text), std::move(call.responder));
}

}  // namespace

framework::CommandTable product_commands() {
  framework::CommandTable table;
  table.add("call_sound_start", CommandRun::on_ui_thread, run_call_sound_start)
      .add("call_sound_stop", CommandRun::on_ui_thread, run_call_sound_stop)
      .add("desktop_sign_in", CommandRun::as_task, run_desktop_sign_in)
      .add("desktop_cancel_sign_in", CommandRun::on_ui_thread, run_desktop_cancel_sign_in)
      .add("share_meeting_notes", CommandRun::as_task, run_share_meeting_notes, share_notes::kMostArgumentBytes);
  return table;
}

}  // namespace velmo::lib
