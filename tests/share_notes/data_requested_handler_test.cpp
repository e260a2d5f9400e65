/*
 * Checks how shared notes are handed over and how they are thrown away. The handler and the timed
 * clean-up both take from one ShareContent, and the first to take leaves it empty, so the notes go
 * out at most once. A RegistrationSlot gives the handler the registration it needs to detach
 * itself, and it is filled after the handler has been attached.
 */
#include "share_notes/data_requested_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "share_notes/content_cleanup.h"
#include "share_notes/fake_share_platform.h"

namespace velmo::share_notes {
namespace {

using namespace std::chrono_literals;
using fakes::FakeShareSheet;

// A hang guard, not a speed goal.
constexpr auto kHangGuard = 60s;

// Polls until the notes are gone, whoever took them. It gives up at the deadline, so a clean-up
// that never runs fails the test and does not hang it.
bool wait_until_taken(const ShareContent& content) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (content.holds_notes()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(DataRequestedHandler, SuppliesTheNotesOnceEvenWhenItCannotDetach) {
  auto content = std::make_shared<ShareContent>(" Title ", " text ");
  // The slot stays empty, so there is nothing to detach; the notes must be supplied all the same,
  // with their outer spaces kept.
  auto handler = make_data_requested_handler(std::make_shared<RegistrationSlot>(), content);
  const auto first = handler();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->title, " Title ");
  EXPECT_EQ(first->text, " text ");

  EXPECT_FALSE(handler().has_value());
}

TEST(DataRequestedHandler, DetachesItselfWithItsRegistration) {
  auto sheet = std::make_shared<FakeShareSheet>();
  auto registration = std::make_shared<RegistrationSlot>();
  auto attached = sheet->attach(
      sheet->window, make_data_requested_handler(registration, std::make_shared<ShareContent>("Title", "text")));
  ASSERT_TRUE(attached.has_value());
  // The registration exists only once attach has returned, while the handler had to be made before
  // that. The slot closes the gap and must be filled before the sheet asks for data.
  registration->set(*attached);

  const auto request = sheet->request_data();
  EXPECT_EQ(request.text, "text");
  EXPECT_EQ(sheet->attached_count(), 0u);
  EXPECT_EQ(sheet->calls(), (std::vector<std::string>{"attach 1", "detach 1"}));
}

TEST(ContentCleanup, NotesAskedForAfterTheirLifetimeAreGone) {
  auto content = std::make_shared<ShareContent>("Title", "text");
  auto handler = make_data_requested_handler(std::make_shared<RegistrationSlot>(), content);
  discard_after(content, 1ms);
  ASSERT_TRUE(wait_until_taken(*content));

  EXPECT_FALSE(handler().has_value());
}

TEST(ContentCleanup, DoesNotKeepTheContentAlive) {
  auto content = std::make_shared<ShareContent>("Title", "text");
  // With an hour still to run, the clean-up must not own the content: the weak pointer has to
  // expire as soon as the test lets go.
  const std::weak_ptr<ShareContent> observer = content;
  discard_after(content, std::chrono::hours(1));
  content.reset();
  EXPECT_TRUE(observer.expired());
}

// The handler and the clean-up race for the notes: exactly one of them gets them.
TEST(ContentCleanup, HandlerAndCleanupRaceAndWhoeverTakesFirstWins) {
  int supplied = 0;
  for (int round = 0; round < 200; ++round) {
    auto content = std::make_shared<ShareContent>("Title", "text");
    auto handler = make_data_requested_handler(std::make_shared<RegistrationSlot>(), content);
    std::optional<framework::ShareData> request;
    discard_after(content, 0ms);
    std::thread sheet([&] { request = handler(); });
    // The join comes before request is read, since the other thread writes it.
    sheet.join();
    // Holds for either winner: the notes have been taken once the handler or the clean-up got to
    // them.
    ASSERT_TRUE(wait_until_taken(*content));
    // Either all of the notes reached the sheet or none did.
    if (request) {
      EXPECT_EQ(request->title, "Title");
      EXPECT_EQ(request->text, "text");
      ++supplied;
    }
  }
  // Which side wins each round is up to the scheduler; the property above holds for both.
  RecordProperty("rounds_won_by_the_handler", supplied);
}

}  // namespace
}  // namespace velmo::share_notes
