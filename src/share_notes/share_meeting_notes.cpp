#include "share_notes/share_meeting_notes.h"

#include <optional>
#include <utility>

#include "share_notes/share_arguments.h"
#include "support/oneshot.h"

namespace velmo::share_notes {

namespace {

ShareOutcome unavailable() { return Unexpected(std::string(kShareUnavailable)); }

// The part of a share that runs on the UI thread.
ShareOutcome show_on_ui_thread(const NotesSharing::State& sharing, framework::Runtime& runtime,
                               NativeWindowSource& window, std::string title, std::string text) {
  const auto handle = window();
  if (!handle || !sharing.show) return unavailable();
  if (!sharing.show(runtime, *handle, framework::ShareData{std::move(title), std::move(text)})) return unavailable();
  return {};
}

}  // namespace

NotesSharing::NotesSharing(framework::UiThreadRef ui_thread, ShareSheetShow show)
    : state_(std::make_shared<const State>(State{std::move(ui_thread), std::move(show)})) {}

void share_meeting_notes(framework::Runtime& runtime, const NotesSharing& sharing, NativeWindowSource window,
                         std::string title, std::string text, ShareCompletion done) {
  if (!share_arguments_acceptable(title, text)) {
    done(unavailable());
    return;
  }

  auto [outcome_sender, outcome] = oneshot::make_channel<ShareOutcome>();
  const std::shared_ptr<const NotesSharing::State>& state = sharing.state();
  const bool posted = state->ui_thread->post([state, &runtime, window = std::move(window), title = std::move(title),
                                              text = std::move(text), sender = std::move(outcome_sender)]() mutable {
    std::move(sender).send(show_on_ui_thread(*state, runtime, window, std::move(title), std::move(text)));
  });
  if (!posted) {
    done(unavailable());
    return;
  }

  // The receive has no time limit: a job that is dropped unrun destroys the sending end,
  // which ends the wait with nothing.
  runtime.spawn_blocking<std::optional<ShareOutcome>>(
      [outcome = std::move(outcome)]() mutable { return outcome.wait(); },
      [done = std::move(done)](framework::TaskResult<std::optional<ShareOutcome>> waited) mutable {
        if (!waited || !*waited) {
          done(unavailable());
          return;
        }
        done(std::move(**waited));
      });
}

}  // namespace velmo::share_notes
