// The page protocol's router without a webview: requests as plain values in, answers as
// plain values out, with a real channel hub and a command handler that records its calls.
#include "framework/ipc/router.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/queued_ui_thread.h"

namespace velmo::framework::ipc {
namespace {

const std::string device_app = "https://app.test";
constexpr std::uint64_t main_webview = 7;

AppConfig test_config() {
  AppConfig config;
  config.capabilities.push_back(Capability{
      "test", {"main"}, false, {device_app + "/*"}, {"call_sound_start", "call_sound_stop", "desktop_sign_in"}});
  config.commands = {"call_sound_start", "call_sound_stop", "desktop_sign_in", "desktop_cancel_sign_in",
                     "share_meeting_notes"};
  return config;
}

// Joins the body's pieces, so a comparison does not depend on how the router splits an answer.
// Copying by iterators keeps zero bytes, which the channel frames contain.
std::string text_of(const Response& response) {
  std::string text;
  for (const auto& piece : response.body) text.append(piece.begin(), piece.end());
  return text;
}

std::optional<std::string> header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// A body handed over at once, like the in-memory body of a fetch.
BodyReader body_of(std::string text) {
  // The text is moved out when it is handed over, so the reader serves one read and the lambda has
  // to be mutable. A body of exactly the limit still passes; one byte more gives too_large.
  return [text = std::move(text)](std::size_t limit, BodyDone done) mutable {
    if (text.size() > limit) {
      done(Unexpected(BodyError::too_large));
    } else {
      done(std::move(text));
    }
  };
}

struct Request request_to(std::string path, std::string body = "{}", std::string origin = device_app,
                          std::optional<std::string> label = "main") {
  Request request;
  request.method = "POST";
  request.path = std::move(path);
  request.frame_origin = url::Origin::from_header(origin);
  request.top_origin = request.frame_origin;
  if (label) request.window = CallingWindow{main_webview, *label};
  request.body = body_of(std::move(body));
  return request;
}

class RouterTest : public ::testing::Test {
 protected:
  // The one command with a limit of its own; the others keep the framework's cap.
  static constexpr std::size_t declared_limit = 3 * 1024 * 1024;

  RouterTest()
      : shared_(std::make_shared<AppShared>(test_config(), std::nullopt, ui_)),
        channels_(std::make_shared<ChannelHub>(ui_)),
        router_(
            AppHandle(shared_), channels_, [this](CommandCall& call) { return on_call(call); },
            {{"desktop_sign_in", declared_limit}}, ui_, [this](Job job) { worker_->post(std::move(job)); }) {}

  // The command handler: knows call_sound_start, call_sound_stop and desktop_sign_in. It
  // answers call_sound_stop with its payload and keeps the others for the test.
  bool on_call(CommandCall& call) {
    // Recorded before the name is checked, so an empty seen_ proves that the router never ran the
    // handler.
    seen_.push_back(call.command);
    if (call.command == "call_sound_stop") {
      call.responder.resolve(nlohmann::json{{"label", call.window_label}, {"payload", call.payload}});
      return true;
    }
    if (call.command == "call_sound_start" || call.command == "desktop_sign_in") {
      // Moving the call takes its responder along. A Responder dropped unanswered rejects its
      // call, so it has to be kept here for the call to stay open.
      kept_.push_back(std::move(call));
      return true;
    }
    return false;
  }

  // Hands `request` to the router and runs the UI thread until nothing is queued; returns
  // the answer if it has come by then.
  std::optional<Response> send(Request request) {
    // A deque's emplace_back leaves references to its elements valid, so the callback of an
    // earlier request can still write to its own slot after later calls of send.
    std::optional<Response>& answer = answers_.emplace_back();
    router_.handle(std::move(request), [&answer](Response response) { answer = std::move(response); });
    // worker_ is not run here: a request whose arguments go to the worker returns nullopt.
    ui_->run_pending();
    return std::move(answer);  // a response owns its body; a late answer still lands in `answers_`
  }

  std::shared_ptr<velmo::testing::QueuedUiThread> ui_ = std::make_shared<velmo::testing::QueuedUiThread>();
  std::shared_ptr<velmo::testing::QueuedUiThread> worker_ =
      std::make_shared<velmo::testing::QueuedUiThread>();  // the worker thread, run by the test
  std::deque<std::optional<Response>> answers_;            // where late answers land
  std::shared_ptr<AppShared> shared_;
  std::shared_ptr<ChannelHub> channels_;
  Router router_;
  std::vector<std::string> seen_;
  std::vector<CommandCall> kept_;
};

TEST_F(RouterTest, RequestsThatAreNoCallGetAStatusOnly) {
  struct Case {
    std::string method;
    std::string path;
    bool in_window;
    int status;
  };
  const std::vector<Case> cases = {
      {"OPTIONS", "/invoke/call_sound_stop", true, 204},
      {"GET", "/invoke/call_sound_stop", true, 405},
      {"PUT", "/channel/5", true, 405},
      {"POST", "/elsewhere", true, 404},
      {"POST", "/channel/5", false, 404},
      {"POST", "/channel/five", true, 404},
      {"POST", "/channel/", true, 404},
      {"POST", "/channel/-5", true, 404},
      {"POST", "/stream/5", false, 404},
      {"POST", "/stream/five", true, 404},
  };
  for (const Case& c : cases) {
    Request request =
        request_to(c.path, "{}", device_app, c.in_window ? std::optional<std::string>("main") : std::nullopt);
    request.method = c.method;
    const auto answer = send(std::move(request));
    ASSERT_TRUE(answer) << c.method << " " << c.path;
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(text_of(*answer), "") << c.method << " " << c.path;
    // Even an answer without a body names the page's origin; a browser would otherwise hide it
    // from a page whose origin is not the protocol's own.
    EXPECT_EQ(header(*answer, "Access-Control-Allow-Origin"), device_app);
    EXPECT_EQ(header(*answer, "Cache-Control"), "no-store");
  }
  EXPECT_TRUE(seen_.empty());
}

// Each case departs from a permitted call in one point. %7C is decoded to | before the name is
// checked and reported. The last case passes the permission check and fails at the parse of its
// cut-off JSON.
TEST_F(RouterTest, CallsThatTheHandlerNeverRuns) {
  struct Case {
    std::string path;
    std::string body;
    std::string origin;
    std::optional<std::string> label;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"/invoke/call_sound_stop", "{}", "https://elsewhere.test", "main", "Command call_sound_stop not allowed by ACL"},
      {"/invoke/call_sound_stop", "{}", "null", "main", "Command call_sound_stop not allowed by ACL"},
      {"/invoke/call_sound_stop", "{}", device_app, "other", "Command call_sound_stop not allowed by ACL"},
      {"/invoke/call_sound_stop", "{}", device_app, std::nullopt, "Command call_sound_stop not allowed by ACL"},
      {"/invoke/plugin:window%7Cclose", "{}", device_app, "main", "Command plugin:window|close not allowed by ACL"},
      {"/invoke/share_meeting_notes", "{}", device_app, "main", "Command share_meeting_notes not allowed by ACL"},
      {"/invoke/call_sound_stop", "{\"a\":", device_app, "main",
       "the arguments of command call_sound_stop are not JSON"},
  };
  for (const Case& c : cases) {
    const auto answer = send(request_to(c.path, c.body, c.origin, c.label));
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, 400) << c.path;
    EXPECT_EQ(text_of(*answer), nlohmann::json(c.rejection).dump()) << c.path << " from " << c.origin;
    EXPECT_EQ(answer->content_type, "application/json");
  }
  EXPECT_TRUE(seen_.empty());
}

TEST_F(RouterTest, ADeviceAppFrameInAForeignPageIsRefused) {
  Request framed = request_to("/invoke/call_sound_stop");
  framed.top_origin = url::Origin::from_header("https://elsewhere.test");
  const auto refused = send(std::move(framed));
  ASSERT_TRUE(refused);
  EXPECT_EQ(text_of(*refused), nlohmann::json("Command call_sound_stop not allowed by ACL").dump());
  EXPECT_TRUE(seen_.empty());

  Request inside_own_page = request_to("/invoke/call_sound_stop");
  inside_own_page.top_origin = url::Origin::from_header(device_app);
  const auto allowed = send(std::move(inside_own_page));
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200);
}

// Names are compared with their case. %zz is no valid escape, so the name comes out empty and the
// message has two spaces in a row.
TEST_F(RouterTest, NamesTheHandlerDoesNotKnowAreNotFound) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/invoke/no_such_command", "Command no_such_command not found"},
      {"/invoke/Call_Sound_Stop", "Command Call_Sound_Stop not found"},
      {"/invoke/bad%zzescape", "Command  not found"},
  };
  for (const auto& [path, rejection] : cases) {
    const auto answer = send(request_to(path));
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(text_of(*answer), nlohmann::json(rejection).dump()) << path;
  }
}

TEST_F(RouterTest, APermittedCallReachesTheHandlerWithItsArguments) {
  const auto answer = send(request_to("/invoke/call%5Fsound_stop", R"({"onSound":"x","n":[1,2]})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(nlohmann::json::parse(text_of(*answer)),
            (nlohmann::json{{"label", "main"}, {"payload", {{"onSound", "x"}, {"n", {1, 2}}}}}));
  EXPECT_EQ(seen_, std::vector<std::string>{"call_sound_stop"});

  // An empty body is an empty arguments object.
  const auto empty = send(request_to("/invoke/call_sound_stop", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(nlohmann::json::parse(text_of(*empty))["payload"], nlohmann::json::object());
}

TEST_F(RouterTest, AnAnswerFromAnotherThreadReachesThePageOnTheUiThread) {
  std::optional<Response> answer;
  router_.handle(request_to("/invoke/desktop_sign_in"), [&answer](Response response) { answer = std::move(response); });
  ui_->run_pending();
  ASSERT_EQ(kept_.size(), 1U);
  EXPECT_FALSE(answer);
  // join returns after the rejection was made, so the missing answer below is no matter of timing:
  // it waits in the UI queue.
  std::thread([call = std::move(kept_[0])]() mutable { call.responder.reject("sign_in_ended"); }).join();
  EXPECT_FALSE(answer);  // not on the thread that answered
  ui_->run_pending();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(text_of(*answer), "\"sign_in_ended\"");
}

TEST_F(RouterTest, CallsReachTheHandlerInTheOrderTheyArrivedWhicheverBodyIsReadFirst) {
  std::vector<BodyDone> reads;
  // Keeps the callback instead of calling it, so the test decides when and in which order the
  // bodies arrive. The index in reads is the order of the calls, because handle asks for the body
  // before it returns.
  auto held_body = [&reads](std::size_t, BodyDone done) { reads.push_back(std::move(done)); };
  std::vector<std::string> answered;
  for (const std::string command : {"call_sound_start", "call_sound_stop", "desktop_sign_in"}) {
    Request request = request_to("/invoke/" + command);
    request.body = held_body;
    router_.handle(std::move(request), [&answered, command](Response) { answered.push_back(command); });
  }
  ASSERT_EQ(reads.size(), 3U);
  std::thread([&reads] {
    reads[2](std::string("{}"));
    reads[1](std::string("{}"));
  }).join();
  ui_->run_pending();
  EXPECT_TRUE(seen_.empty());  // the first call's body is not read yet
  // A reader that drops its callback unread answers its call, and the others go on.
  reads[0] = nullptr;
  ui_->run_pending();
  // Dropping reads[0] answers call_sound_start without the handler, so it is missing from seen_.
  // The other two then run in order of arrival, though the third body came before the second.
  // on_call keeps desktop_sign_in unanswered, so that one is missing from answered.
  EXPECT_EQ(seen_, (std::vector<std::string>{"call_sound_stop", "desktop_sign_in"}));
  EXPECT_EQ(answered, (std::vector<std::string>{"call_sound_start", "call_sound_stop"}));
}

// The name is looked up before the permission: an unknown name gets "not found" from the foreign
// origin too, while a known one gets the ACL message.
TEST_F(RouterTest, RefusedCallsAndUnknownNamesAreAnsweredWithoutReadingTheBody) {
  struct Case {
    std::string path;
    std::string origin;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"/invoke/no_such_command", device_app, "Command no_such_command not found"},
      {"/invoke/no_such_command", "https://elsewhere.test", "Command no_such_command not found"},
      {"/invoke/Call_Sound_Stop", device_app, "Command Call_Sound_Stop not found"},
      {"/invoke/call_sound_stop", "https://elsewhere.test", "Command call_sound_stop not allowed by ACL"},
  };
  for (const Case& c : cases) {
    bool read = false;
    Request request = request_to(c.path, "{}", c.origin);
    request.body = [&read](std::size_t, BodyDone done) {
      read = true;
      done(std::string(64 * 1024 * 1024, ' '));
    };
    const auto answer = send(std::move(request));
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(text_of(*answer), nlohmann::json(c.rejection).dump()) << c.path;
    EXPECT_FALSE(read) << c.path << " from " << c.origin;
  }
  EXPECT_TRUE(seen_.empty());
}

TEST_F(RouterTest, ArgumentsAreReadUpToTheirCommandsLimitAndNoFurther) {
  // A JSON object of exactly `size` bytes.
  const auto object_of_size = [](std::size_t size) { return R"({"a":")" + std::string(size - 8, 'x') + R"("})"; };
  struct Case {
    std::string command;
    std::size_t limit;
  };
  const Case cases[] = {{"call_sound_stop", 1024 * 1024}, {"desktop_sign_in", declared_limit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    seen_.clear();
    std::size_t asked = 0;
    Request fits = request_to("/invoke/" + c.command);
    fits.body = [&asked, text = object_of_size(c.limit)](std::size_t limit, BodyDone done) mutable {
      asked = limit;
      done(std::move(text));
    };
    router_.handle(std::move(fits), [](Response) {});
    worker_->run_pending();
    ui_->run_pending();
    EXPECT_EQ(asked, c.limit);
    EXPECT_EQ(seen_, std::vector<std::string>{c.command});

    // The fake reader refuses a body over the limit it is given, as a backend's reader does.
    const auto over = send(request_to("/invoke/" + c.command, object_of_size(c.limit + 1)));
    ASSERT_TRUE(over);
    EXPECT_EQ(text_of(*over), nlohmann::json("the arguments of command " + c.command + " are larger than " +
                                             std::to_string(c.limit) + " bytes")
                                  .dump());
    EXPECT_EQ(seen_.size(), 1U);
  }
}

// 100 KiB of letters go through the worker and {"a":1} does not; the counts from
// worker_->run_pending(), 1 and then 0, show it.
TEST_F(RouterTest, LargeArgumentsAreParsedOffTheUiThread) {
  const std::string large = R"({"a":")" + std::string(100 * 1024, 'x') + R"("})";
  std::optional<Response> answer;
  router_.handle(request_to("/invoke/call_sound_stop", large), [&answer](Response r) { answer = std::move(r); });
  ui_->run_pending();
  EXPECT_TRUE(seen_.empty());  // waiting for the worker
  EXPECT_EQ(worker_->run_pending(), 1);
  ui_->run_pending();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(nlohmann::json::parse(text_of(*answer))["payload"]["a"].get<std::string>().size(), 100U * 1024);

  // Small arguments take no detour.
  ASSERT_TRUE(send(request_to("/invoke/call_sound_stop", R"({"a":1})")));
  EXPECT_EQ(worker_->run_pending(), 0);
}

TEST_F(RouterTest, AChannelIsReadByTheFrameThatOpenedIt) {
  EXPECT_FALSE(send(request_to("/invoke/call_sound_start", R"({"onSound":"__CHANNEL__:42"})")));  // kept unanswered
  ASSERT_EQ(kept_.size(), 1U);
  ASSERT_TRUE(kept_[0].open_channel);
  {
    // The end of this block ends the channel, because the test's only ChannelRef goes out of scope
    // there. The two messages stay queued for a later read.
    ChannelRef channel = kept_[0].open_channel(42);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->send({1, 2, 3}));
    EXPECT_TRUE(channel->send({}));
    kept_[0].responder.resolve(48000);
  }
  ui_->run_pending();

  // Another frame asking for the same number finds no channel of its own: the end at once.
  const auto foreign = send(request_to("/channel/42", "", "https://elsewhere.test"));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 200);
  // A frame is one kind byte, 0 for a message and 1 for the end, then the payload's length in four
  // bytes, lowest first, then the payload. The string needs its explicit length because the
  // literal contains zero bytes.
  EXPECT_EQ(text_of(*foreign), std::string("\x01\0\0\0\0", 5));

  const auto read = send(request_to("/channel/42", ""));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read->content_type, "application/octet-stream");
  // The 18 bytes are three frames: 5 + 3 for {1, 2, 3}, 5 for the empty message, which is kept as
  // a frame of its own, and 5 for the end.
  EXPECT_EQ(text_of(*read), std::string("\x00\x03\0\0\0\x01\x02\x03\x00\0\0\0\0\x01\0\0\0\0", 18));
  // Reading the end releases the channel; the foreign frame's read above left it in place.
  EXPECT_EQ(channels_->open_channels(), 0U);
}

TEST_F(RouterTest, AReadOfAnEmptyChannelWaitsForItsNextMessage) {
  send(request_to("/invoke/call_sound_start", R"({"onSound":"__CHANNEL__:9"})"));
  ASSERT_EQ(kept_.size(), 1U);
  ChannelRef channel = kept_[0].open_channel(9);
  std::optional<Response> read;
  router_.handle(request_to("/channel/9", ""), [&read](Response response) { read = std::move(response); });
  ui_->run_pending();
  EXPECT_FALSE(read);
  std::thread([&channel] { channel->send({0xff}); }).join();
  ui_->run_pending();
  ASSERT_TRUE(read);
  EXPECT_EQ(text_of(*read), std::string("\x00\x01\0\0\0\xff", 6));
}

// A streaming read answers at once with a body that stays open: it carries what is queued,
// then each message as it is sent, then the end.
TEST_F(RouterTest, AStreamReadCarriesTheChannelAsItIsSent) {
  send(request_to("/invoke/call_sound_start", R"({"onSound":"__CHANNEL__:11"})"));
  ASSERT_EQ(kept_.size(), 1U);
  ChannelRef channel = kept_[0].open_channel(11);
  ASSERT_TRUE(channel->send({1, 2}));
  auto answer = send(request_to("/stream/11", ""));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->content_type, "application/octet-stream");
  EXPECT_EQ(header(*answer, "Access-Control-Allow-Origin"), device_app);
  EXPECT_TRUE(answer->body.empty());
  ASSERT_TRUE(answer->stream);

  std::vector<std::uint8_t> buffer(64);
  std::optional<std::size_t> count;
  // Returns "waiting" when nothing has come by the time the UI queue is empty. That read stays
  // pending and still refers to buffer and count, so the next message fills them without another
  // read.
  auto read = [&] {
    count.reset();
    answer->stream->read(buffer, [&count](std::size_t n) { count = n; });
    ui_->run_pending();
    return count ? std::string(buffer.begin(), buffer.begin() + static_cast<long>(*count)) : std::string("waiting");
  };
  EXPECT_EQ(read(), std::string("\x00\x02\0\0\0\x01\x02", 7));
  EXPECT_EQ(read(), "waiting");
  std::thread([&channel] { channel->send({0xff}); }).join();
  ui_->run_pending();
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(*count)),
            std::string("\x00\x01\0\0\0\xff", 6));
  channel.reset();
  kept_.clear();
  // With the last reference gone the end frame is delivered, and the read after it gives 0 bytes,
  // which marks the end of the stream.
  EXPECT_EQ(read(), std::string("\x01\0\0\0\0", 5));
  EXPECT_EQ(read(), "");
}

// A webview that takes only whole bodies: the router answers a streaming read "not found",
// with the CORS headers the page needs to see the answer, and the page reads in batches.
TEST_F(RouterTest, WithoutStreamingBodiesAStreamReadIsNotFound) {
  Router whole(
      AppHandle(shared_), channels_, [](CommandCall&) { return false; }, {}, ui_, [](Job job) { job(); }, false);
  send(request_to("/invoke/call_sound_start", R"({"onSound":"__CHANNEL__:11"})"));
  std::optional<Response> answer;
  whole.handle(request_to("/stream/11", ""), [&answer](Response response) { answer = std::move(response); });
  ui_->run_pending();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(header(*answer, "Access-Control-Allow-Origin"), device_app);
  EXPECT_FALSE(answer->stream);
}

}  // namespace
}  // namespace velmo::framework::ipc
