/*
 * Checks that a command call gets exactly one answer, however its Responder is used, dropped or
 * moved. Answers takes the receiving side: each responder it makes appends its result to received,
 * so the size of that list is the number of answers sent. It has to outlive its responders, which
 * point back to it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/command.h"

namespace velmo::framework {
namespace {

struct Answers {
  std::vector<CommandResult> received;
  Responder responder(std::string command = "call_sound_stop") {
    return Responder(std::move(command), [this](CommandResult result) { received.push_back(std::move(result)); });
  }
};

TEST(Responder, SendsOnlyTheFirstAnswer) {
  Answers answers;
  {
    // The inner block destroys the responder before the count, so an extra rejection from its
    // destructor would show too.
    Responder responder = answers.responder();
    responder.resolve(nullptr);
    responder.reject("late");
    EXPECT_TRUE(responder.answered());
  }
  ASSERT_EQ(answers.received.size(), 1U);
  ASSERT_TRUE(answers.received[0].has_value());
  EXPECT_TRUE(answers.received[0].value().is_null());
}

TEST(Responder, DroppedUnansweredRejectsTheCall) {
  Answers answers;
  { Responder responder = answers.responder("share_meeting_notes"); }
  ASSERT_EQ(answers.received.size(), 1U);
  ASSERT_FALSE(answers.received[0].has_value());
  EXPECT_EQ(answers.received[0].error(), "Command share_meeting_notes ended without an answer");
}

TEST(Responder, MovingHandsOverTheOneAnswer) {
  Answers answers;
  {
    Responder first = answers.responder();
    // After the move first owns no answer, so its destruction at the end of the block adds nothing
    // to received.
    Responder second = std::move(first);
    Responder third = answers.responder("other");
    third = std::move(second);  // "other" is dropped unanswered, so it is rejected now
    ASSERT_EQ(answers.received.size(), 1U);
    third.reject("call_sound_unavailable");
  }
  ASSERT_EQ(answers.received.size(), 2U);
  EXPECT_EQ(answers.received[0].error(), "Command other ended without an answer");
  EXPECT_EQ(answers.received[1].error(), "call_sound_unavailable");
}

}  // namespace
}  // namespace velmo::framework
