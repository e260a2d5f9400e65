/*
 * Drives share_meeting_notes from the call to its outcome, against a fake UI thread and share
 * sheet. A share with valid arguments queues a job for the UI thread and reports through a
 * callback, which the fixture turns into a future. The test thread plays the UI thread, so the
 * usual order is share, run_ui_jobs, outcome_text; without the middle step a valid share stays
 * pending. Tests that loop over cases build a new platform and sharing on each pass, so
 * attachments and recorded calls do not carry over.
 */
#include "share_notes/share_meeting_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "share_notes/fake_share_platform.h"

namespace velmo::share_notes {
namespace {

using namespace std::chrono_literals;
using fakes::FakePlatform;

// Long enough that no clean-up runs during a test unless the test asks for one.
constexpr auto kNoCleanupDuringTest = std::chrono::hours(1);
// A hang guard, not a speed goal.
constexpr auto kHangGuard = 60s;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Member order matters: sharing is initialised from platform, so platform has to be declared
// first. The runtime has one worker, which lets a test notice when a share occupies it.
class ShareMeetingNotes : public ::testing::Test {
 protected:
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  NotesSharing sharing = fakes::notes_sharing(platform, kNoCleanupDuringTest);
  framework::Runtime runtime{1};
  // Only the address of this object is used, as a window handle that differs from any other
  // object's.
  char window_object = 0;
  framework::NativeWindow window{&window_object};
  bool window_fails = false;

  // The fake sheet refuses to attach or show for a handle other than its own window's.
  void SetUp() override { platform->sheet->window = window; }

  // Starts a share and returns its outcome as a future. The promise sits in a shared_ptr so that
  // the callback can be copied and keeps the promise alive after this method returns. A second
  // call of the callback would make set_value throw, as a promise takes one value.
  std::future<ShareOutcome> share(std::string title, std::string text) {
    auto promise = std::make_shared<std::promise<ShareOutcome>>();
    auto result = promise->get_future();
    // Both values are copied here, so window_fails has to be set before share is called; changing
    // it later affects later shares only.
    NativeWindowSource source = [handle = window,
                                 fails = window_fails]() -> framework::ShareResult<framework::NativeWindow> {
      if (fails) return Unexpected(framework::ShareSheetError::invalid_window);
      return handle;
    };
    share_meeting_notes(runtime, sharing, std::move(source), std::move(title), std::move(text),
                        [promise](ShareOutcome outcome) { promise->set_value(std::move(outcome)); });
    return result;
  }

  // Gives "shown" or the error text, and "no outcome" rather than a hang when the callback is not
  // called in time. It consumes the future through get, so call it once for each share.
  static std::string outcome_text(std::future<ShareOutcome>& pending) {
    if (pending.wait_for(kHangGuard) != std::future_status::ready) return "no outcome";
    const ShareOutcome outcome = pending.get();
    return outcome ? "shown" : outcome.error();
  }
};

TEST_F(ShareMeetingNotes, ChecksBothArgumentsAndPassesThemOnUntrimmed) {
  struct Case {
    std::string name;
    std::string title;
    std::string text;
    bool accepted;
  };
  // The limits count bytes, not characters: 341 euro signs are 1023 bytes, so one "t" reaches 1024
  // while a two-byte character ends at 1025. Likewise 699,050 euro signs are 2,097,150 bytes, and
  // a two-byte character brings them to exactly 2 MiB.
  const std::string euro = "\xE2\x82\xAC";  // 3 bytes
  const std::string e_acute = "\xC3\xA9";   // 2 bytes
  std::vector<Case> cases = {
      {"title of 1024 bytes", std::string(1024, 't'), "notes", true},
      {"title of 1025 bytes", std::string(1025, 't'), "notes", false},
      {"title of 1024 bytes ending in a 3-byte character", repeat(euro, 341) + "t", "notes", true},
      {"title of 1025 bytes through a 2-byte character", repeat(euro, 341) + e_acute, "notes", false},
      {"title of 512 two-byte characters", repeat(e_acute, 512), "notes", true},
      {"text of exactly 2 MiB", "Title", std::string(2'097'152, 'x'), true},
      {"text of 2 MiB and one byte", "Title", std::string(2'097'153, 'x'), false},
      {"text of 2 MiB ending in a 2-byte character", "Title", repeat(euro, 699'050) + e_acute, true},
      {"text one byte over 2 MiB through a 3-byte character", "Title", repeat(euro, 699'050) + "x" + euro, false},
      {"empty title", "", "notes", false},
      {"empty text", "Title", "", false},
      {"title of spaces and line breaks", "  \r\n\t \n", "notes", false},
      {"title of ideographic spaces", "\xE3\x80\x80\xE3\x80\x80", "notes", false},
      {"text of no-break and figure spaces", "Title", "\xC2\xA0\xE2\x80\x87\xE2\x80\xAF", false},
      {"text of line and paragraph separators", "Title", "\xE2\x80\xA8\xE2\x80\xA9\xC2\x85", false},
      {"title with leading and trailing spaces", "  Weekly sync \t", "\n  notes  \n", true},
      {"title of a zero-width space, which is not white space", "\xE2\x80\x8B", "notes", true},
      {"text of a byte-order mark, which is not white space", "Title", "\xEF\xBB\xBF", true},
  };
  // These are the 25 White_Space characters, each tried three times over as the title and then as
  // the text, with the other argument valid so that only the blank one can cause the refusal.
  for (const std::string_view space :
       {"\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"}) {
    const std::string blank = repeat(space, 3);
    cases.push_back({"title of white space " + ::testing::PrintToString(blank), blank, "notes", false});
    cases.push_back({"text of white space " + ::testing::PrintToString(blank), "Title", blank, false});
  }

  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A new platform starts with no shows and no calls, which the checks for refused rows rely on.
    // SetUp ran only for the first platform, so the window has to be set again, and sharing has to
    // be rebuilt to use the new one.
    platform = std::make_shared<FakePlatform>();
    platform->sheet->window = window;
    sharing = fakes::notes_sharing(platform, kNoCleanupDuringTest);

    auto pending = share(row.title, row.text);
    // Refused rows run the queue too: a job queued for them by mistake would then show up in shows
    // or calls.
    platform->run_ui_jobs();
    if (!row.accepted) {
      EXPECT_EQ(outcome_text(pending), "notes_share_unavailable");
      EXPECT_EQ(platform->sheet->shows, 0);
      EXPECT_TRUE(platform->sheet->calls().empty());
      continue;
    }
    EXPECT_EQ(outcome_text(pending), "shown");
    // Comparing with the row's own strings proves that accepted notes keep their outer spaces and
    // line breaks.
    const auto request = platform->sheet->request_data();
    EXPECT_EQ(request.title, row.title);
    EXPECT_EQ(request.text, row.text);
  }
}

TEST_F(ShareMeetingNotes, ResolvesOnlyOnceTheSheetIsShownAndSuppliesTheNotesOnce) {
  auto pending = share("Weekly sync", "notes");
  // The job is queued but has not run, so there must be no outcome yet.
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  platform->run_ui_jobs();
  EXPECT_EQ(outcome_text(pending), "shown");
  EXPECT_EQ(platform->sheet->shows, 1);

  // The provider detaches itself during this call. That works because request_data copies the
  // providers and releases the fake's mutex before calling them, and detach takes the same mutex.
  const auto first = platform->sheet->request_data();
  EXPECT_EQ(first.title, "Weekly sync");
  EXPECT_EQ(first.text, "notes");
  // The handler detached itself: a second request finds nobody to supply anything.
  EXPECT_EQ(platform->sheet->attached_count(), 0u);
  const auto second = platform->sheet->request_data();
  EXPECT_FALSE(second.title.has_value());
  EXPECT_FALSE(second.text.has_value());
}

TEST_F(ShareMeetingNotes, WaitingForTheSheetDoesNotHoldTheRuntime) {
  auto pending = share("Weekly sync", "notes");
  // The runtime has a single worker; the share still waits for the UI thread.
  std::promise<void> other_task;
  // If the share blocked the runtime's only worker while waiting for the UI thread, this task
  // could not run and the wait below would reach the hang guard.
  runtime.spawn([&] { other_task.set_value(); });
  EXPECT_EQ(other_task.get_future().wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  platform->run_ui_jobs();
  EXPECT_EQ(outcome_text(pending), "shown");
}

TEST_F(ShareMeetingNotes, AJobThatIsDroppedOrCannotBePostedGivesUnavailable) {
  auto dropped = share("Weekly sync", "notes");
  // Proves there is a job to drop, so the outcome below comes from the dropping and not from an
  // earlier refusal.
  EXPECT_EQ(platform->queued_ui_jobs(), 1u);
  platform->drop_ui_jobs();
  EXPECT_EQ(outcome_text(dropped), "notes_share_unavailable");

  // Now the job never enters the queue, and the outcome has to arrive without run_ui_jobs.
  platform->ui->refuse_posting = true;
  auto refused = share("Weekly sync", "notes");
  EXPECT_EQ(outcome_text(refused), "notes_share_unavailable");
  EXPECT_EQ(platform->sheet->shows, 0);
}

// Makes one step fail on each pass and leaves the others working, so each failure is seen alone.
TEST_F(ShareMeetingNotes, EveryFailingStepOnTheUiThreadGivesUnavailable) {
  enum class Step { window_handle, sheet, unknown_window, attach, show };
  for (const Step step : {Step::window_handle, Step::sheet, Step::unknown_window, Step::attach, Step::show}) {
    SCOPED_TRACE(static_cast<int>(step));
    platform = std::make_shared<FakePlatform>();
    // The sheet knows only the window it belongs to.
    char other_window = 0;
    // For unknown_window the share passes the fixture's window while the sheet belongs to another,
    // so the fake refuses the attach with invalid_window.
    platform->sheet->window = step == Step::unknown_window ? framework::NativeWindow{&other_window} : window;
    sharing = fakes::notes_sharing(platform, kNoCleanupDuringTest);
    window_fails = step == Step::window_handle;
    platform->refuse_sheet = step == Step::sheet;
    platform->sheet->refuse_attach = step == Step::attach;
    platform->sheet->refuse_show = step == Step::show;

    auto pending = share("Weekly sync", "notes");
    platform->run_ui_jobs();
    EXPECT_EQ(outcome_text(pending), "notes_share_unavailable");
    // The fake counts a show only after its refusal check, so this holds for the refused show as
    // well.
    EXPECT_EQ(platform->sheet->shows, 0);
    // A sheet that failed to show leaves no handler attached.
    EXPECT_EQ(platform->sheet->attached_count(), 0u);
    // Only this step gets past attaching, so it is the one where a handler has to be taken off
    // again.
    if (step == Step::show) {
      EXPECT_EQ(platform->sheet->calls(), (std::vector<std::string>{"attach 1", "detach 1"}));
    }
  }
}

// The desktop may ask for the data late, or not at all; either way the second sheet
// must never see the first share's notes.
TEST_F(ShareMeetingNotes, TwoSharesInQuickSuccessionGiveTheSecondSheetOnlyTheSecondNotes) {
  for (const bool sheet_asks_as_it_opens : {false, true}) {
    SCOPED_TRACE(sheet_asks_as_it_opens ? "sheet asks as it opens" : "sheet asks later");
    platform = std::make_shared<FakePlatform>();
    platform->sheet->window = window;
    platform->sheet->request_data_on_show = sheet_asks_as_it_opens;
    sharing = fakes::notes_sharing(platform, kNoCleanupDuringTest);

    // Both jobs are queued before either runs, so the second share meets whatever the first left
    // behind.
    auto first = share("First", "first notes");
    auto second = share("Second", "second notes");
    platform->run_ui_jobs();
    EXPECT_EQ(outcome_text(first), "shown");
    EXPECT_EQ(outcome_text(second), "shown");
    const auto& sheet = *platform->sheet;

    // Here each sheet asked during its own show, so the recorded requests, one for each show, tell
    // which notes it was given.
    if (sheet_asks_as_it_opens) {
      ASSERT_EQ(platform->sheet->requests_on_show.size(), 2u);
      EXPECT_EQ(platform->sheet->requests_on_show[0].text, "first notes");
      EXPECT_EQ(platform->sheet->requests_on_show[1].title, "Second");
      EXPECT_EQ(platform->sheet->requests_on_show[1].text, "second notes");
      continue;
    }
    // The first handler is detached before the second is attached.
    EXPECT_EQ(sheet.calls(), (std::vector<std::string>{"attach 1", "detach 1", "attach 2"}));
    // request_data asks in id order and keeps the last answer, so the second notes would win even
    // with the first handler still attached. The call list above is what proves that it is gone.
    const auto request = platform->sheet->request_data();
    EXPECT_EQ(request.title, "Second");
    EXPECT_EQ(request.text, "second notes");
  }
}

}  // namespace
}  // namespace velmo::share_notes
