/*
 * Runs the sign-in commands from call to answer on a real runtime, with the test in the place of
 * both the browser and the bridge. SignInCall starts a call and turns its two callbacks into
 * channels: port() waits for the page address from the opener, and answer() waits for the
 * completion. Between the two, a test sends the callback request to the port, cancels, or starts
 * another call. The calls of a test share the fixture's BrowserSignIn, whose counter decides which
 * of them is current, and its focus counter, which shows whether the window was asked to come
 * forward.
 */
#include "browser_sign_in/sign_in_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser_sign_in/listener_run.h"
#include "browser_sign_in/loopback_client.h"
#include "support/oneshot.h"

namespace velmo::browser_sign_in {
namespace {

using namespace testing;

using Answer = Expected<std::string, std::string>;
const std::string kStateText(kState);

// One desktop_sign_in call as the bridge makes it: the browser opener hands the sign-in
// page address to the test, which then plays the browser; the answer arrives on a channel.
class SignInCall {
 public:
  // The call keeps references to `sign_in` and `focus_requests`, and its completion also writes to
  // this object, so the object can be neither copied nor moved. With an `opener` of its own, a
  // test gets no page address: the page channel's sender is then never used, and port() has
  // nothing to report.
  SignInCall(framework::Runtime& runtime, BrowserSignIn& sign_in, std::atomic<int>& focus_requests,
             const std::string& authorization = google_authorization_address(), BrowserOpener opener = nullptr)
      : sign_in_(sign_in) {
    auto [page_sender, page_receiver] = oneshot::make_channel<std::string>();
    auto [answer_sender, answer_receiver] = oneshot::make_channel<Answer>();
    page_ = std::make_unique<oneshot::Receiver<std::string>>(std::move(page_receiver));
    answer_ = std::make_unique<oneshot::Receiver<Answer>>(std::move(answer_receiver));
    if (!opener) {
      opener = [sender = std::move(page_sender)](
                   const std::string& page) mutable -> Expected<void, framework::BrowserOpenError> {
        std::move(sender).send(page);
        return {};
      };
    }
    desktop_sign_in(sign_in, authorization,
                    SignInEnvironment{&runtime, std::move(opener), [&focus_requests] { ++focus_requests; }},
                    [&focus_requests, this, sender = std::move(answer_sender)](Answer answer) mutable {
                      // The count is taken before the answer is sent. A test that has received the
                      // answer therefore reads a finished value, and one that shows whether the
                      // focus request came first.
                      focus_requests_at_answer_ = focus_requests.load();
                      std::move(sender).send(std::move(answer));
                    });
  }

  // A test that stops early still waits for its call, whose completion refers to this object.
  ~SignInCall() {
    // The cancel comes first, because a listener that nobody calls back would otherwise keep the
    // wait going until its own limit. After answer() the channel has been used up, and there is
    // nothing left to wait for.
    if (!answered_) {
      desktop_cancel_sign_in(sign_in_);
      (void)answer_->wait();
    }
  }
  SignInCall(const SignInCall&) = delete;
  SignInCall& operator=(const SignInCall&) = delete;

  // The listener's port, once the browser has been "opened"; 0 when it never was.
  std::uint16_t port() {
    // The channel delivers the page once, so the port is kept for later calls. The first call
    // blocks until the opener has run.
    if (!port_) port_ = port_of_sign_in_page(page_->wait().value_or(""));
    return *port_;
  }
  Answer answer() {
    // Marks the one-time receiver as used, so the destructor does not wait on it again. A channel
    // that closes without an answer becomes "no answer", which matches none of the expected error
    // codes.
    answered_ = true;
    return answer_->wait().value_or(Unexpected(std::string("no answer")));
  }
  [[nodiscard]] int focus_requests_at_answer() const { return focus_requests_at_answer_; }

 private:
  BrowserSignIn& sign_in_;
  bool answered_ = false;
  std::unique_ptr<oneshot::Receiver<std::string>> page_;
  std::unique_ptr<oneshot::Receiver<Answer>> answer_;
  // Empty means that the page has not been waited for yet, while 0 is a result: no usable page
  // address came.
  std::optional<std::uint16_t> port_;
  // Stays at -1 until the completion runs, which differs from an answer that came with 0 focus
  // requests.
  int focus_requests_at_answer_ = -1;
};

class SignInCommands : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the cancel still has a live counter to
  // move.
  ~SignInCommands() override { desktop_cancel_sign_in(sign_in_); }  // no listener outlives a test

  framework::Runtime runtime_{2};
  BrowserSignIn sign_in_;
  std::atomic<int> focus_requests_{0};
};

TEST_F(SignInCommands, ResolvesWithTheCallbackQueryAfterAskingTheWindowForFocus) {
  SignInCall call(runtime_, sign_in_, focus_requests_);
  ASSERT_NE(call.port(), 0);
  EXPECT_EQ(exchange(call.port(), "GET /velmo/sign-in?code=4/0Ab&state=" + kStateText + " HTTP/1.1\r\n"),
            std::string(kOkResponse));
  const Answer answer = call.answer();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "?state=" + kStateText + "&code=4%2F0Ab");
  // The value is 1 at the moment of the answer, so the window was asked for focus before the
  // caller heard the result.
  EXPECT_EQ(call.focus_requests_at_answer(), 1);
  EXPECT_EQ(sign_in_.latest_attempt()->load(), 1u);
}

TEST_F(SignInCommands, ARefusedAddressAnswersAtOnceAndLeavesThePendingAttemptRunning) {
  SignInCall pending(runtime_, sign_in_, focus_requests_);
  ASSERT_NE(pending.port(), 0);

  bool answered = false;
  // The address is refused before the environment is needed, so a null opener and a null focus
  // callback do no harm here. The completion runs before the call returns, which is why `answered`
  // can be checked straight away without a channel.
  desktop_sign_in(sign_in_, "https://evil.example/o/oauth2/v2/auth?state=" + kStateText,
                  SignInEnvironment{&runtime_, nullptr, nullptr}, [&](Answer answer) {
                    answered = true;
                    ASSERT_FALSE(answer);
                    EXPECT_EQ(answer.error(), "invalid_sign_in_url");
                  });
  EXPECT_TRUE(answered);
  // Still 1: the refused call took no number. Had it taken one, the pending attempt would have
  // become stale.
  EXPECT_EQ(sign_in_.latest_attempt()->load(), 1u);

  EXPECT_EQ(exchange(pending.port(), "GET /velmo/sign-in?state=" + kStateText + "&error=access_denied HTTP/1.1\r\n"),
            std::string(kOkResponse));
  const Answer answer = pending.answer();
  ASSERT_TRUE(answer) << answer.error();
  // A refusal by the user is a valid callback too. It arrives as a successful answer whose query
  // carries the error, and the page has to interpret it.
  EXPECT_EQ(*answer, "?state=" + kStateText + "&error=access_denied");
}

TEST_F(SignInCommands, ACancelEndsThePendingCallAndANewCallGetsAFreshNumber) {
  SignInCall cancelled(runtime_, sign_in_, focus_requests_);
  ASSERT_NE(cancelled.port(), 0);
  desktop_cancel_sign_in(sign_in_);
  const Answer ended = cancelled.answer();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "sign_in_ended");
  EXPECT_TRUE(port_refuses_connections(cancelled.port()));

  SignInCall next(runtime_, sign_in_, focus_requests_);
  ASSERT_NE(next.port(), 0);
  // The first call took 1, the cancel moved the counter to 2 and this call took 3. A number is not
  // used again, so a cancelled attempt cannot become current later.
  EXPECT_EQ(sign_in_.latest_attempt()->load(), 3u);
  EXPECT_EQ(exchange(next.port(), "GET /velmo/sign-in?state=" + kStateText + "&code=c HTTP/1.1\r\n"),
            std::string(kOkResponse));
  const Answer answer = next.answer();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "?state=" + kStateText + "&code=c");
  // Only the completed call asked for focus. The cancelled one ended without bringing the window
  // forward.
  EXPECT_EQ(focus_requests_.load(), 1);
}

TEST_F(SignInCommands, ANewerAcceptedCallEndsTheOlderOne) {
  SignInCall older(runtime_, sign_in_, focus_requests_);
  ASSERT_NE(older.port(), 0);
  SignInCall newer(runtime_, sign_in_, focus_requests_);
  ASSERT_NE(newer.port(), 0);
  // Nothing has been cancelled yet, so it is the newer call's number that ended this one. The
  // cancel below then ends the newer call, and with no callback for either the focus count stays
  // at 0.
  const Answer ended = older.answer();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "sign_in_ended");
  desktop_cancel_sign_in(sign_in_);
  EXPECT_EQ(newer.answer().error(), "sign_in_ended");
  EXPECT_EQ(focus_requests_.load(), 0);
}

TEST_F(SignInCommands, IsUnavailableWhenTheBrowserCannotBeOpenedOrTheTaskEndsAbnormally) {
  struct Case {
    const char* name;
    BrowserOpener opener;
  };
  std::vector<Case> cases;
  cases.push_back({"launch refused", [](const std::string&) -> Expected<void, framework::BrowserOpenError> {
                     return Unexpected(framework::BrowserOpenError::not_handed_over);
                   }});
  // The exception leaves the opener inside the runtime's task. The caller must still get an
  // answer, and the same one as for a refused launch, instead of waiting forever.
  cases.push_back({"task ended abnormally", [](const std::string&) -> Expected<void, framework::BrowserOpenError> {
                     throw std::runtime_error("the launcher broke");
                   }});
  for (Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The opener is moved out of the case, so the loop variable is not const. Neither opener
    // passes the page on, and the test goes straight to answer() without asking for a port.
    SignInCall call(runtime_, sign_in_, focus_requests_, google_authorization_address(), std::move(test.opener));
    const Answer answer = call.answer();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "sign_in_unavailable");
  }
  EXPECT_EQ(focus_requests_.load(), 0);
}

}  // namespace
}  // namespace velmo::browser_sign_in
