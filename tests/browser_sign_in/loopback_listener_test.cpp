#include "browser_sign_in/loopback_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "browser_sign_in/listener_run.h"
#include "browser_sign_in/loopback_client.h"

namespace velmo::browser_sign_in {
namespace {

using namespace testing;

// A std::string copy of the constexpr view, so that the tests can join it to other strings with +.
const std::string kStateText(kState);

// Builds the request line for the callback path. The default tail ends the line and adds no
// headers or blank line, so the tests that use it also show that the listener answers as soon as
// it has the line. Another `tail` changes the version, the line ending or what follows.
std::string callback(const std::string& query, const std::string& tail = " HTTP/1.1\r\n") {
  return "GET /velmo/sign-in?" + query + tail;
}

TEST(LoopbackListener, OpensTheSignInPageWithThePortAndTheNormalisedAuthorizationAddress) {
  BrowserSignIn sign_in;
  // The upper-case scheme and the explicit :443 are both redundant forms. Normalising must lower
  // the first and drop the second without touching the path.
  const std::string authorization =
      "HTTPS://" + std::string(build_settings::google_auth_host) + ":443/o/oauth2/v2/auth?" +
      url::serialize_form_urlencoded({{"redirect_uri", std::string(build_settings::device_app_origin) + "/"}}) +
      "&scope=openid%20email&state=" + kStateText;
  ListenerRun run(sign_in, fast_timings(), authorization);
  ASSERT_NE(run.port(), 0);

  // This is the same function that ListenerRun applies, so comparing the page with its result
  // cannot show that anything was normalised. The prefix check on the next line does: rfind with
  // position 0 finds a match only at the very start.
  const std::string normalised = accept_authorization_address(authorization)->address.href();
  EXPECT_EQ(normalised.rfind("https://" + std::string(build_settings::google_auth_host) + "/o/oauth2/v2/auth?", 0), 0u);
  EXPECT_EQ(run.page(),
            std::string(build_settings::device_app_origin) + "/app/windows-sign-in?" +
                url::serialize_form_urlencoded({{"port", std::to_string(run.port())}, {"authorize", normalised}}));
  // Reading the query back shows that the nested address was escaped. It has its own & and =
  // characters, and if these were left bare, they would split into further pairs and the count
  // would exceed 2.
  const auto page = url::parse(run.page());
  ASSERT_TRUE(page);
  const auto pairs = url::parse_form_urlencoded(page->query().value_or(""));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>("port", std::to_string(run.port()))));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>("authorize", normalised)));
}

TEST(LoopbackListener, AnswersEveryUnacceptableRequestAndKeepsWaitingForTheCallback) {
  BrowserSignIn sign_in;
  // One listener serves the whole table, so each case also checks that the bad request before it
  // did not end the wait.
  ListenerRun run(sign_in);
  ASSERT_NE(run.port(), 0);

  // Both parameters are acceptable here, so a case that carries `good` is refused for the flaw in
  // its name and not for a missing state or code.
  const std::string good = "state=" + kStateText + "&code=c";
  const std::string bad(kBadRequestResponse);
  struct Case {
    std::string name;
    std::string request;
    AfterSending after;
    std::string response;  // "" when the connection is closed without one
  };
  // Three kinds of input end differently. A line that can be read but is not the callback gets the
  // 400 answer, and so do an empty line, a line cut off by the peer's close and 8192 bytes with no
  // line feed. Bytes that are not valid UTF-8 close the connection without an answer. So does a
  // client that sends nothing and stays open, once the one-second request-line limit of
  // fast_timings() has passed. "other state" keeps the first 42 of the 43 bytes and changes the
  // last, so a comparison of a mere prefix would fail it.
  const std::vector<Case> cases = {
      {"POST", "POST /velmo/sign-in?" + good + " HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"lower-case method", "get /velmo/sign-in?" + good + " HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"HTTP/1.0", callback(good, " HTTP/1.0\r\n"), AfterSending::keep_open, bad},
      {"lower-case version", callback(good, " http/1.1\r\n"), AfterSending::keep_open, bad},
      {"no version", callback(good, "\r\n"), AfterSending::keep_open, bad},
      {"fourth token", callback(good, " HTTP/1.1 extra\r\n"), AfterSending::keep_open, bad},
      {"LF alone", callback(good, " HTTP/1.1\n"), AfterSending::keep_open, bad},
      {"CR alone before closing", callback(good, " HTTP/1.1\r"), AfterSending::close_writing, bad},
      {"slash before the query", "GET /velmo/sign-in/?" + good + " HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"no query", "GET /velmo/sign-in HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"longer path", "GET /velmo/sign-inx?" + good + " HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"other path", "GET /velmo/sign-up?" + good + " HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"absolute target", "GET http://127.0.0.1/velmo/sign-in?" + good + " HTTP/1.1\r\n", AfterSending::keep_open, bad},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", AfterSending::keep_open, bad},
      {"code twice", callback(good + "&code=d"), AfterSending::keep_open, bad},
      {"state twice", callback(good + "&state=" + kStateText), AfterSending::keep_open, bad},
      {"code and error", callback(good + "&error=access_denied"), AfterSending::keep_open, bad},
      {"error and code", callback("error=access_denied&" + good), AfterSending::keep_open, bad},
      {"empty code", callback("state=" + kStateText + "&code="), AfterSending::keep_open, bad},
      {"other error", callback("state=" + kStateText + "&error=server_error"), AfterSending::keep_open, bad},
      {"other parameter", callback(good + "&scope=openid"), AfterSending::keep_open, bad},
      {"no state", callback("code=c"), AfterSending::keep_open, bad},
      {"no answer", callback("state=" + kStateText), AfterSending::keep_open, bad},
      {"other state", callback("state=" + kStateText.substr(0, 42) + "z&code=c"), AfterSending::keep_open, bad},
      {"shorter state", callback("state=" + kStateText.substr(0, 42) + "&code=c"), AfterSending::keep_open, bad},
      {"longer state", callback("state=" + kStateText + "y&code=c"), AfterSending::keep_open, bad},
      {"empty line", "\r\n", AfterSending::keep_open, bad},
      {"line over 8192 bytes", callback(good + "&" + std::string(9000, 'x')), AfterSending::keep_open, bad},
      {"8192 bytes without a line feed", std::string(8192, 'G'), AfterSending::keep_open, bad},
      {"peer closes mid-line", "GET /velmo/sign-in?state=", AfterSending::close_writing, bad},
      {"peer closes at once", "", AfterSending::close_writing, bad},
      {"invalid UTF-8", callback(good + "&x=\xff"), AfterSending::keep_open, ""},
      {"overlong UTF-8", "GET /velmo/sign-in?\xc0\xaf HTTP/1.1\r\n", AfterSending::keep_open, ""},
      {"UTF-8 surrogate", "GET /velmo/sign-in?\xed\xa0\x80 HTTP/1.1\r\n", AfterSending::keep_open, ""},
      {"truncated UTF-8 before closing", "GET /velmo/sign-in?\xe2\x82", AfterSending::close_writing, ""},
      {"sends nothing", "", AfterSending::keep_open, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // exchange() gives nullopt when the connection is refused, and nullopt is not equal to "". A
    // case that expects an empty response therefore still fails if the listener has gone.
    EXPECT_EQ(exchange(run.port(), test.request, test.after), test.response);
  }

  // Extra white space between the tokens is accepted, and the callback still succeeds.
  EXPECT_EQ(exchange(run.port(), "GET  \t/velmo/sign-in?code=c&state=" + kStateText + "   HTTP/1.1 \r\n"),
            std::string(kOkResponse));
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  // The request had the code first. The result has a fixed order, with the state in front.
  EXPECT_EQ(*outcome, "?state=" + kStateText + "&code=c");
  EXPECT_TRUE(port_refuses_connections(run.port()));
}

// The answer is decoded and encoded again, not copied from the request. `4/0Ab` and `4%2F0Ab` both
// come out as `4%2F0Ab`, and `a%20b+c%C3%A9` becomes `a+b+c%C3%A9`, because form encoding writes a
// space as a plus sign. A fragment is cut off, and tabs and form feeds separate tokens as spaces
// do.
TEST(LoopbackListener, AcceptedCallbacksYieldTheStateFirstAndTheAnswerFormEncoded) {
  struct Case {
    std::string request;
    std::string result;
  };
  const Case cases[] = {
      {callback("state=" + kStateText + "&code=4%2F0Ab"), "?state=" + kStateText + "&code=4%2F0Ab"},
      {callback("code=4/0Ab&state=" + kStateText), "?state=" + kStateText + "&code=4%2F0Ab"},
      {callback("state=" + kStateText + "&error=access_denied"), "?state=" + kStateText + "&error=access_denied"},
      {callback("error=access_denied&state=" + kStateText), "?state=" + kStateText + "&error=access_denied"},
      {callback("code=a%20b+c%C3%A9&state=" + kStateText), "?state=" + kStateText + "&code=a+b+c%C3%A9"},
      {callback("code=c&state=" + kStateText + "#fragment"), "?state=" + kStateText + "&code=c"},
      {callback("code=c&state=" + kStateText, " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n"),
       "?state=" + kStateText + "&code=c"},
      {"\tGET\t/velmo/sign-in?code=c&state=" + kStateText + "\fHTTP/1.1\r\n", "?state=" + kStateText + "&code=c"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.request);
    // An accepted callback ends its listener, so each case needs a new one.
    BrowserSignIn sign_in;
    ListenerRun run(sign_in);
    EXPECT_EQ(exchange(run.port(), test.request), std::string(kOkResponse));
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, test.result);
    EXPECT_TRUE(port_refuses_connections(run.port()));
  }
}

TEST(LoopbackListener, EndsWhenCancelledWhileWaitingAndReleasesThePort) {
  BrowserSignIn sign_in;
  ListenerRun run(sign_in, ListenerTimings{});  // the real poll interval
  ASSERT_NE(run.port(), 0);
  // No client ever connects, so the cancel alone has to end the wait. It moves the shared counter
  // past this attempt's number, which the listener notices when it next polls.
  sign_in.cancel();
  const auto outcome = run.outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInError::sign_in_ended);
  EXPECT_TRUE(port_refuses_connections(run.port()));
}

TEST(LoopbackListener, AnAttemptSupersededByANewerOneEndsWhileTheNewerOneSucceeds) {
  BrowserSignIn sign_in;
  ListenerRun older(sign_in);
  // Starting the second run takes the next number from the same BrowserSignIn, 2 after 1. That
  // alone makes the older attempt stale, with no cancel call.
  ListenerRun newer(sign_in);
  ASSERT_NE(older.port(), newer.port());

  const auto older_outcome = older.outcome();
  ASSERT_FALSE(older_outcome);
  EXPECT_EQ(older_outcome.error(), SignInError::sign_in_ended);
  EXPECT_TRUE(port_refuses_connections(older.port()));

  EXPECT_EQ(exchange(newer.port(), callback("state=" + kStateText + "&code=new")), std::string(kOkResponse));
  const auto newer_outcome = newer.outcome();
  ASSERT_TRUE(newer_outcome);
  EXPECT_EQ(*newer_outcome, "?state=" + kStateText + "&code=new");
}

TEST(LoopbackListener, ACallbackForAnAttemptThatWentStaleMeanwhileIsAnsweredButItsResultDropped) {
  BrowserSignIn sign_in;
  ListenerTimings timings = fast_timings();
  timings.connection.request_line = std::chrono::seconds(60);
  ListenerRun run(sign_in, timings);
  const Socket client = connect_to_loopback(run.port());
  ASSERT_TRUE(client.valid());
  send_bytes(client, "GET /velmo/sign-in?state=" + kStateText);
  ASSERT_TRUE(wait_until_accepted(run.port()));  // the listener has taken this connection

  // The attempt goes stale while the line is still arriving, and the listener looks at the
  // attempt many times (every 10 ms) before the line completes. Whenever it looks, the
  // connection it has taken is served to its end.
  sign_in.cancel();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  send_bytes(client, "&code=late HTTP/1.1\r\n");
  EXPECT_EQ(read_until_closed(client), std::string(kOkResponse));
  const auto outcome = run.outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInError::sign_in_ended);
  EXPECT_TRUE(port_refuses_connections(run.port()));
}

TEST(LoopbackListener, EndsAtTheDeadlineEvenWhileBadRequestsKeepArriving) {
  BrowserSignIn sign_in;
  ListenerTimings timings = fast_timings();
  timings.wait_limit = std::chrono::milliseconds(1500);
  ListenerRun run(sign_in, timings);
  ASSERT_NE(run.port(), 0);

  std::atomic<int> answered{0};
  // The requests come from a second thread because outcome() blocks this one until the listener
  // ends. `answered` and `run` are captured by reference, so the thread is joined before either
  // goes out of scope.
  std::thread client([&] {
    // Bounded: the listener ends after 1.5 s, so the loop ends with a refused connection.
    for (int i = 0; i < 100000; ++i) {
      const auto response = exchange(run.port(), "GET /velmo/sign-in?state=wrong&code=c HTTP/1.1\r\n");
      if (!response) return;
      // Only a complete 400 answer counts. A connection that the deadline cuts off may return
      // something else, and that is no failure here.
      if (*response == kBadRequestResponse) ++answered;
    }
  });
  const auto outcome = run.outcome();
  client.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInError::sign_in_ended);
  // Without this the test could pass with a listener that answered nobody and merely timed out.
  EXPECT_GT(answered.load(), 0);
  EXPECT_TRUE(port_refuses_connections(run.port()));
}

// A client that sends a byte every 50 ms, forever as far as a per-read time-out can tell.
const std::string kEndlessLine = "GET /velmo/sign-in?state=" + std::string(400, 'x');
// The line has 425 bytes (25 before the x's, then 400), so a full trickle takes about 21 s. That
// is far beyond the 300 ms and 600 ms limits below and well within the 60 s one, so a connection
// that closes early was cut by the limit or cancel under test.
constexpr auto kTricklePause = std::chrono::milliseconds(50);

TEST(LoopbackListener, ATricklingClientIsDroppedAtTheRequestLineDeadlineAndTheAttemptGoesOn) {
  BrowserSignIn sign_in;
  ListenerTimings timings = fast_timings();
  // The limit covers the whole line and does not start again with each byte. At 50 ms a byte, the
  // client gets about six bytes across before it is dropped.
  timings.connection.request_line = std::chrono::milliseconds(300);
  ListenerRun run(sign_in, timings);
  const Socket client = connect_to_loopback(run.port());
  ASSERT_TRUE(client.valid());
  EXPECT_TRUE(trickle_until_closed(client, kEndlessLine, kTricklePause));
  EXPECT_EQ(read_until_closed(client), "");  // dropped without an answer

  // The same listener takes the next client, so dropping a slow one costs that connection and not
  // the attempt.
  EXPECT_EQ(exchange(run.port(), callback("state=" + kStateText + "&code=c")), std::string(kOkResponse));
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "?state=" + kStateText + "&code=c");
}

TEST(LoopbackListener, ATricklingClientHoldsTheAttemptNeitherPastItsDeadlineNorPastItsLineDeadlineAfterACancel) {
  struct Case {
    std::string name;
    std::chrono::milliseconds wait_limit;
    std::chrono::milliseconds request_line;
    bool cancel;
  };
  // The whole trickle lasts 20 s. Without the cancel the second case would wait an hour.
  const Case cases[] = {
      {"deadline", std::chrono::milliseconds(600), std::chrono::seconds(60), false},
      {"cancel", std::chrono::hours(1), std::chrono::milliseconds(1000), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BrowserSignIn sign_in;
    ListenerTimings timings = fast_timings();
    timings.wait_limit = test.wait_limit;
    timings.connection.request_line = test.request_line;
    ListenerRun run(sign_in, timings);
    const Socket client = connect_to_loopback(run.port());
    ASSERT_TRUE(client.valid());
    std::atomic<bool> cut_off{false};
    std::thread trickle([&] { cut_off = trickle_until_closed(client, kEndlessLine, kTricklePause); });
    if (test.cancel) {
      ASSERT_TRUE(wait_until_accepted(run.port()));
      sign_in.cancel();
    }
    const auto outcome = run.outcome();
    trickle.join();
    EXPECT_TRUE(cut_off.load());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SignInError::sign_in_ended);
    EXPECT_TRUE(port_refuses_connections(run.port()));
  }
}

TEST(LoopbackListener, IdlePeersAheadOfTheBrowserDoNotHoldUpItsCallback) {
  BrowserSignIn sign_in;
  ListenerTimings timings = fast_timings();
  timings.connection.request_line = std::chrono::seconds(60);
  ListenerRun run(sign_in, timings);
  std::vector<Socket> idle;
  for (int i = 0; i < 30; ++i) {
    idle.push_back(connect_to_loopback(run.port()));
    ASSERT_TRUE(idle.back().valid());
  }
  const Socket browser = connect_to_loopback(run.port());
  ASSERT_TRUE(browser.valid());
  send_bytes(browser, callback("state=" + kStateText + "&code=c"));
  // Connections served one after another would leave this line unread until the first
  // idle peer's line deadline, a minute away; the answer must come well before it.
  EXPECT_EQ(read_until_closed(browser, 20), std::string(kOkResponse));
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "?state=" + kStateText + "&code=c");
  for (const Socket& peer : idle) EXPECT_EQ(read_until_closed(peer), "");  // closed without an answer
}

// TCP resets a connection that is closed while received bytes are still unread, and a reset can
// discard an answer already on its way. The headers here are about 200 KB against a line limit of
// 8192 bytes, so plenty is left unread when the answer is sent.
TEST(LoopbackListener, AClientThatSendsMoreThanTheLineGetsTheWholeAnswerAndAnOrderlyEndInsteadOfAReset) {
  BrowserSignIn sign_in;
  ListenerRun run(sign_in);
  // Headers far beyond what the listener reads, still arriving when it answers.
  const std::string headers = "Cookie: " + std::string(200 * 1024, 'c') + "\r\n\r\n";
  struct Case {
    std::string request;
    std::string_view response;
  };
  // The order is fixed: the refused request leaves the listener waiting for the second one, and
  // the accepted callback ends it.
  const Case cases[] = {
      {callback("state=wrong&code=c") + headers, kBadRequestResponse},
      {callback("state=" + kStateText + "&code=c") + headers, kOkResponse},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.response);
    const auto [response, ending] = exchange_and_ending(run.port(), test.request);
    EXPECT_EQ(response, std::string(test.response));
    EXPECT_EQ(ending, Ending::closed);  // a reset may make a browser drop the answer
  }
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "?state=" + kStateText + "&code=c");
}

// Calls the listener directly on the test thread, because the cancel must fall inside the opener,
// after the port is open and before the wait for a connection begins.
TEST(LoopbackListener, EndsRightAfterTheLaunchWhenTheAttemptWentStaleMeanwhile) {
  BrowserSignIn sign_in;
  auto accepted = accept_authorization_address(google_authorization_address());
  ASSERT_TRUE(accepted);
  // Braced initialisers are evaluated from left to right. The attempt gets the shared counter and
  // then its own number from start_attempt(), and it counts as current while the two agree.
  SignInAttempt attempt{std::move(accepted->address), std::move(accepted->state), sign_in.latest_attempt(),
                        sign_in.start_attempt()};
  std::string page;
  const auto outcome = run_loopback_listener(
      std::move(attempt),
      [&](const std::string& address) -> Expected<void, framework::BrowserOpenError> {
        // The address is the only place where the port shows, so it is kept for the check after
        // the listener has ended.
        page = address;
        sign_in.cancel();
        return {};
      },
      fast_timings());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInError::sign_in_ended);
  EXPECT_TRUE(port_refuses_connections(port_of_sign_in_page(page)));
}

TEST(LoopbackListener, IsUnavailableWhenTheBrowserCannotBeOpened) {
  BrowserSignIn sign_in;
  auto accepted = accept_authorization_address(google_authorization_address());
  ASSERT_TRUE(accepted);
  SignInAttempt attempt{std::move(accepted->address), std::move(accepted->state), sign_in.latest_attempt(),
                        sign_in.start_attempt()};
  std::string page;
  const auto outcome = run_loopback_listener(
      std::move(attempt),
      [&](const std::string& address) -> Expected<void, framework::BrowserOpenError> {
        page = address;
        // A failed launch is reported as sign_in_unavailable, which sets it apart from the
        // sign_in_ended of a cancel, a newer attempt or the deadline. The listener returns without
        // waiting for a callback that no browser would send.
        return Unexpected(framework::BrowserOpenError::not_handed_over);
      },
      fast_timings());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInError::sign_in_unavailable);
  const std::uint16_t port = port_of_sign_in_page(page);
  // port_of_sign_in_page() gives 0 for an address it cannot use, and a connection to port 0 fails
  // anyway, so the last check needs a real port to mean anything.
  ASSERT_NE(port, 0);
  EXPECT_TRUE(port_refuses_connections(port));
}

}  // namespace
}  // namespace velmo::browser_sign_in
