#include "share_notes/data_requested_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "share_notes/content_cleanup.h"
#include "share_notes/fake_share_platform.h"

namespace velmo::share_notes {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDataRequest;
using fakes::FakeManager;

// A hang guard, not a speed goal.
constexpr auto kHangGuard = 60s;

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
  auto handler = make_data_requested_handler(std::make_shared<RegistrationTokenSlot>(), content);
  FakeDataRequest first;
  ASSERT_TRUE(handler(nullptr, first).has_value());
  EXPECT_EQ(first.title, " Title ");
  EXPECT_EQ(first.text, " text ");

  FakeDataRequest second;
  EXPECT_TRUE(handler(nullptr, second).has_value());
  EXPECT_FALSE(second.title.has_value());
  EXPECT_FALSE(second.text.has_value());
}

TEST(DataRequestedHandler, DetachesItselfFromTheSenderWithItsToken) {
  FakeManager manager;
  auto token = std::make_shared<RegistrationTokenSlot>();
  auto registered =
      manager.add_data_requested(make_data_requested_handler(token, std::make_shared<ShareContent>("Title", "text")));
  ASSERT_TRUE(registered.has_value());
  token->set(*registered);

  const auto request = manager.request_data();
  EXPECT_EQ(request.text, "text");
  EXPECT_EQ(manager.attached_count(), 0u);
}

TEST(DataRequestedHandler, APackageThatCannotBeReachedLeavesTheTextUnsetAndFails) {
  auto handler = make_data_requested_handler(std::make_shared<RegistrationTokenSlot>(),
                                             std::make_shared<ShareContent>("Title", "text"));
  FakeDataRequest request;
  request.refuse_package = true;
  EXPECT_FALSE(handler(nullptr, request).has_value());
  EXPECT_FALSE(request.text.has_value());
}

TEST(ContentCleanup, NotesAskedForAfterTheirLifetimeAreGone) {
  auto content = std::make_shared<ShareContent>("Title", "text");
  auto handler = make_data_requested_handler(std::make_shared<RegistrationTokenSlot>(), content);
  discard_after(content, 1ms);
  ASSERT_TRUE(wait_until_taken(*content));

  FakeDataRequest late;
  EXPECT_TRUE(handler(nullptr, late).has_value());
  EXPECT_FALSE(late.title.has_value());
  EXPECT_FALSE(late.text.has_value());
}

TEST(ContentCleanup, DoesNotKeepTheContentAlive) {
  auto content = std::make_shared<ShareContent>("Title", "text");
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
    auto handler = make_data_requested_handler(std::make_shared<RegistrationTokenSlot>(), content);
    FakeDataRequest request;
    discard_after(content, 0ms);
    std::thread sheet([&] { (void)handler(nullptr, request); });
    sheet.join();
    ASSERT_TRUE(wait_until_taken(*content));
    // Either all of the notes reached the sheet or none did.
    EXPECT_EQ(request.title.has_value(), request.text.has_value());
    if (request.text) {
      EXPECT_EQ(*request.title, "Title");
      EXPECT_EQ(*request.text, "text");
      ++supplied;
    }
  }
  // Which side wins each round is up to the scheduler; the property above holds for both.
  RecordProperty("rounds_won_by_the_handler", supplied);
}

}  // namespace
}  // namespace velmo::share_notes
