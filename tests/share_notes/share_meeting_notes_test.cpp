#include "share_notes/share_meeting_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fake_platform/queued_ui_thread.h"

namespace velmo::share_notes {
namespace {

using namespace std::chrono_literals;
// A hang guard, not a speed goal.
constexpr auto kHangGuard = 60s;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The sheets a test's share shows: each call with its window and data, in order.
struct RecordedSheets {
  struct Shown {
    framework::NativeWindow window;
    framework::ShareData data;
  };
  bool refuse = false;
  std::vector<Shown> shown;
};

class ShareMeetingNotes : public ::testing::Test {
 protected:
  std::shared_ptr<testing::QueuedUiThread> ui = std::make_shared<testing::QueuedUiThread>();
  std::shared_ptr<RecordedSheets> sheets = std::make_shared<RecordedSheets>();
  framework::Runtime runtime{1};
  char window_object = 0;
  framework::NativeWindow window{&window_object};
  bool window_fails = false;

  // Sharing whose sheet records each call on the UI thread, or refuses to show.
  [[nodiscard]] NotesSharing sharing() const {
    return NotesSharing(ui,
                        [sheets = sheets](framework::Runtime&, framework::NativeWindow native,
                                          framework::ShareData data) -> framework::ShareResult<void> {
                          if (sheets->refuse) return Unexpected(framework::ShareSheetError::unavailable);
                          sheets->shown.push_back({native, std::move(data)});
                          return {};
                        });
  }

  std::future<ShareOutcome> share(std::string title, std::string text) {
    auto promise = std::make_shared<std::promise<ShareOutcome>>();
    auto result = promise->get_future();
    NativeWindowSource source = [handle = window,
                                 fails = window_fails]() -> framework::ShareResult<framework::NativeWindow> {
      if (fails) return Unexpected(framework::ShareSheetError::invalid_window);
      return handle;
    };
    share_meeting_notes(runtime, sharing(), std::move(source), std::move(title), std::move(text),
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
    sheets = std::make_shared<RecordedSheets>();

    auto pending = share(row.title, row.text);
    EXPECT_EQ(ui->run_pending(), row.accepted ? 1 : 0);
    if (!row.accepted) {
      EXPECT_EQ(outcome_text(pending), "notes_share_unavailable");
      EXPECT_TRUE(sheets->shown.empty());
      continue;
    }
    EXPECT_EQ(outcome_text(pending), "shown");
    ASSERT_EQ(sheets->shown.size(), 1u);
    EXPECT_EQ(sheets->shown[0].window.handle, window.handle);
    EXPECT_EQ(sheets->shown[0].data.title, row.title);
    EXPECT_EQ(sheets->shown[0].data.text, row.text);
  }
}

TEST_F(ShareMeetingNotes, ResolvesOnlyOnceTheSheetIsShown) {
  auto pending = share("Weekly sync", "notes");
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(sheets->shown.empty());
  ui->run_pending();
  EXPECT_EQ(outcome_text(pending), "shown");
  EXPECT_EQ(sheets->shown.size(), 1u);
}

TEST_F(ShareMeetingNotes, WaitingForTheSheetDoesNotHoldTheRuntime) {
  auto pending = share("Weekly sync", "notes");
  // The runtime has a single worker; the share still waits for the UI thread.
  std::promise<void> other_task;
  runtime.spawn([&] { other_task.set_value(); });
  EXPECT_EQ(other_task.get_future().wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  ui->run_pending();
  EXPECT_EQ(outcome_text(pending), "shown");
}

TEST_F(ShareMeetingNotes, AJobThatIsDroppedOrCannotBePostedGivesUnavailable) {
  auto dropped = share("Weekly sync", "notes");
  EXPECT_EQ(ui->queued(), 1u);
  ui->drop_pending();
  EXPECT_EQ(outcome_text(dropped), "notes_share_unavailable");

  ui->refuse_posting = true;
  auto refused = share("Weekly sync", "notes");
  EXPECT_EQ(outcome_text(refused), "notes_share_unavailable");
  EXPECT_TRUE(sheets->shown.empty());
}

TEST_F(ShareMeetingNotes, AWindowWithoutHandleOrASheetThatIsNotShownGivesUnavailable) {
  for (const bool handle_fails : {true, false}) {
    SCOPED_TRACE(handle_fails ? "no native window" : "sheet not shown");
    sheets = std::make_shared<RecordedSheets>();
    window_fails = handle_fails;
    sheets->refuse = !handle_fails;

    auto pending = share("Weekly sync", "notes");
    ui->run_pending();
    EXPECT_EQ(outcome_text(pending), "notes_share_unavailable");
    EXPECT_TRUE(sheets->shown.empty());
  }
}

// Shares are serialized by the UI thread: each sheet is shown with its own notes, in order.
TEST_F(ShareMeetingNotes, TwoSharesInQuickSuccessionShowEachSheetWithItsOwnNotes) {
  auto first = share("First", "first notes");
  auto second = share("Second", "second notes");
  ui->run_pending();
  EXPECT_EQ(outcome_text(first), "shown");
  EXPECT_EQ(outcome_text(second), "shown");
  ASSERT_EQ(sheets->shown.size(), 2u);
  EXPECT_EQ(sheets->shown[0].data.title, "First");
  EXPECT_EQ(sheets->shown[0].data.text, "first notes");
  EXPECT_EQ(sheets->shown[1].data.title, "Second");
  EXPECT_EQ(sheets->shown[1].data.text, "second notes");
}

}  // namespace
}  // namespace velmo::share_notes
