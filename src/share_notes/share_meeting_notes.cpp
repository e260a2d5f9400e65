/*
 * Refuses bad arguments on the caller's thread, posts the rest to the UI thread as a job, and
 * carries the job's outcome back through a oneshot channel. A blocking task waits on that channel,
 * and its completion passes the outcome to done.
 */
#include "share_notes/share_meeting_notes.h"

#include <utility>

#include "share_notes/share_arguments.h"
#include "share_notes/share_sheet_job.h"
#include "support/oneshot.h"

namespace velmo::share_notes {

NotesSharing::NotesSharing(framework::UiThreadRef ui_thread, ShareSheetSource share_sheet,
                           std::chrono::milliseconds content_lifetime)
    : state_(std::make_shared<State>(State{std::move(ui_thread), std::move(share_sheet), content_lifetime, nullptr})) {}

void share_meeting_notes(framework::Runtime& runtime, const NotesSharing& sharing, NativeWindowSource window,
                         std::string title, std::string text, ShareCompletion done) {
  // Checked before anything is moved or posted: a title of 1025 bytes, one over the limit, never
  // reaches the UI thread.
  if (!share_arguments_acceptable(title, text)) {
    done(Unexpected(std::string(kShareUnavailable)));
    return;
  }

  auto [outcome_sender, outcome] = oneshot::make_channel<ShareOutcome>();
  const std::shared_ptr<NotesSharing::State>& state = sharing.state();
  // The job owns a share of the state, so it can still run after the NotesSharing object is gone.
  // It gives away its strings and its sender, so it can run only once.
  const bool posted = state->ui_thread->post([state, window = std::move(window), title = std::move(title),
                                              text = std::move(text), sender = std::move(outcome_sender)]() mutable {
    std::move(sender).send(show_share_sheet(*state, window, std::move(title), std::move(text)));
  });
  if (!posted) {
    done(Unexpected(std::string(kShareUnavailable)));
    return;
  }

  // The receive has no time limit: a job that is dropped unrun destroys the sending end,
  // which ends the wait with nothing.
  runtime.spawn_blocking<std::optional<ShareOutcome>>(
      [outcome = std::move(outcome)]() mutable { return outcome.wait(); },
      [done = std::move(done)](framework::TaskResult<std::optional<ShareOutcome>> waited) mutable {
        // The outer level fails when the task itself failed; the inner one is empty when the
        // sender was destroyed without sending.
        if (!waited || !*waited) {
          done(Unexpected(std::string(kShareUnavailable)));
          return;
        }
        done(std::move(**waited));
      });
}

}  // namespace velmo::share_notes
