// The page's side of the protocol, run in JavaScriptCore (the webview's own engine) with a
// fetch that the test answers by hand, so the order in which the page sees the answers is
// the test's to choose.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/gtk/gobject_ptr.h"
#include "framework/command.h"
#include "framework/ipc/call_texts.h"
#include "framework/ipc/javascript_api.h"

namespace velmo::framework::gtk {
namespace {

// Every request the API makes waits in `requests` until the test answers it.
constexpr const char* kPage = R"js(
globalThis.window = globalThis;
var requests = [];
var log = [];
window.fetch = (url, init) => new Promise((resolve) => requests.push({url, body: init.body, resolve}));
window.crypto = {getRandomValues: (words) => { words[0] = 0; words[1] = 5; return words; }};
window.setTimeout = () => {};
const answer = (index, status, text, bytes) => requests[index].resolve({
  status, text: async () => text, arrayBuffer: async () => new Uint8Array(bytes).buffer});
var answerCall = (index) => answer(index, 200, "48000", []);
var answerRead = (index, bytes) => answer(index, 200, "", bytes);
var end = [1, 0, 0, 0, 0];
var message = (byte) => [0, 1, 0, 0, 0, byte];
var channel = null;
var start = () => {
  if (channel === null) {
    channel = new window.testShell.Channel();
    channel.onmessage = (bytes) => log.push("message " + new Uint8Array(bytes)[0]);
    channel.onclose = () => log.push("close");
  }
  window.testShell.invoke("call_sound_start", {onSound: channel});
};
)js";

// One engine for the whole test program, never torn down: the engine's own teardown trips
// the sanitizers' type checks on objects of the uninstrumented library.
JSCVirtualMachine* engine() {
  static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
  return machine;
}

// The frames the shell hears from in these tests: those on the device app's address.
const std::vector<std::string> kCallers = {"^https://app\\.test/"};
// The application's commands in these tests.
const std::vector<std::string> kCommands = {"call_sound_start", "call_sound_stop", "share_meeting_notes"};

class PageApi : public ::testing::Test {
 protected:
  // The API as injected into a frame on `address`.
  explicit PageApi(const std::string& address = "https://app.test/meeting", bool bodies_stream = true)
      : context_(GObjectPtr<JSCContext>::adopt(jsc_context_new_with_virtual_machine(engine()))) {
    run(kPage);
    run("window.location = {href: \"" + address + "\"};");
    run(ipc::javascript_api(ipc::ProtocolNames{"testShell", "test-ipc", bodies_stream, kCommands}, kCallers));
  }

  // Runs `code` to its end, with every promise job it started; returns the last value as JSON.
  std::string run(const std::string& code) {
    auto value = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context_.get(), code.c_str(), -1));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_.get());
      return {};
    }
    g_autofree char* json = jsc_value_to_json(value.get(), 0);
    return json == nullptr ? std::string() : std::string(json);
  }

  GObjectPtr<JSCContext> context_;
};

TEST_F(PageApi, CallsAndReadsGoToTheSchemeItIsGiven) {
  run("start(); answerCall(0);");
  EXPECT_EQ(run("requests.map((r) => r.url)"),
            R"(["test-ipc://localhost/invoke/call_sound_start","test-ipc://localhost/channel/5"])");
  EXPECT_EQ(run("requests[0].body"), R"("{\"onSound\":\"__CHANNEL__:5\"}")");
  run("answerRead(1, [...message(3), ...message(4), ...end]);");
  EXPECT_EQ(run("log"), R"(["message 3","message 4","close"])");
  EXPECT_EQ(run("requests.length"), "2");
}

// The page passes the channel to a second call while the first call's end is on its way:
// the end may have been sent before the second call opened the channel again, so the page
// reads once more before it believes the end.
TEST_F(PageApi, AnEndThatMayPredateALaterCallIsCheckedBeforeItCounts) {
  struct Case {
    const char* name;
    const char* second_read;  // the answer to the read after the end
    const char* log;
  };
  const Case cases[] = {
      {"the second call opened the channel again", "[...message(7), ...end]", R"(["message 7","close"])"},
      {"the end covered both calls", "end", R"(["close"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run("requests = []; log = []; channel = null;");
    run("start(); answerCall(0);");  // the first call, then its channel is read (request 1)
    run("start(); answerCall(2);");  // the second call is answered while the read waits
    run("answerRead(1, end);");
    ASSERT_EQ(run("requests.length"), "4");
    EXPECT_EQ(run("requests[3].url"), R"("test-ipc://localhost/channel/5")");
    EXPECT_EQ(run("log"), "[]");
    run(std::string("answerRead(3, ") + c.second_read + ");");
    EXPECT_EQ(run("log"), c.log);
    EXPECT_EQ(run("requests.length"), "4");
  }
}

// Where the webview hands a body over as it arrives, the page reads the channel's one
// streaming response; the body may arrive in pieces cut anywhere, also inside a record's head
// or inside its bytes, and every message still reaches onmessage whole, in order, as an
// ArrayBuffer of exactly its bytes.
TEST_F(PageApi, AStreamedBodyCutAnywhereGivesEveryMessageWhole) {
  // A streaming body of the test's pieces: the reader yields them in order, then the end.
  run(R"js(
    globalThis.ReadableStream = function () {};
    ReadableStream.prototype.getReader = function () {};
    globalThis.Response = function () {};
    Response.prototype.body = null;
    var answerStream = (index, pieces) => requests[index].resolve({status: 200, body: {getReader: () => ({
      read: async () => pieces.length > 0 ? {done: false, value: pieces.shift()} : {done: true}})}});
    // Messages of the bytes 1, 2, 3, of no bytes and of the byte 9, then the end: 24 bytes.
    var records = [0, 3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, ...message(9), ...end];
    // The records cut at the given offsets.
    var cut = (offsets) => {
      const points = [0, ...[offsets].flat(), records.length];
      return points.slice(1).map((to, i) => new Uint8Array(records.slice(points[i], to)));
    };
  )js");
  std::vector<std::string> cuts;
  for (int at = 1; at < 24; ++at) cuts.push_back(std::to_string(at));
  cuts.push_back("[2, 7, 8, 12, 15, 20, 22]");
  cuts.push_back("[...Array(23).keys()].map((i) => i + 1)");  // a byte at a time
  for (const std::string& at : cuts) {
    SCOPED_TRACE("cut at " + at);
    run("requests = []; log = []; channel = null;");
    run("start(); channel.onmessage = (bytes) => log.push(bytes instanceof ArrayBuffer ? "
        "[...new Uint8Array(bytes)].join(\",\") : typeof bytes); answerCall(0);");
    ASSERT_EQ(run("requests.map((r) => r.url)"),
              R"(["test-ipc://localhost/invoke/call_sound_start","test-ipc://localhost/stream/5"])");
    run("answerStream(1, cut(" + at + "));");
    EXPECT_EQ(run("log"), R"(["1,2,3","","9","close"])");
    EXPECT_EQ(run("requests.length"), "2");
  }
}

// A frame on an address no capability covers never reaches the shell (the webview stops its
// requests), so its API answers each call itself, with the texts of the shell's access check,
// and sends nothing, channel reads included.
class PageApiInAForeignFrame : public PageApi {
 protected:
  PageApiInAForeignFrame() : PageApi("https://APP.test.elsewhere.example/app.test/") {}
};

TEST_F(PageApiInAForeignFrame, AnswersEveryCallAsTheAccessCheckWouldWithoutARequest) {
  struct Case {
    const char* command;
    std::string refusal;
  };
  const Case cases[] = {
      {"call_sound_start", ipc::not_allowed_text("call_sound_start")},
      {"share_meeting_notes", ipc::not_allowed_text("share_meeting_notes")},
      {"plugin:window|close", ipc::not_allowed_text("plugin:window|close")},
      {"Call_Sound_Start", command_not_found_text("Call_Sound_Start")},
      {"plugin:nothing|close", command_not_found_text("plugin:nothing|close")},
      {"plugin:window", command_not_found_text("plugin:window")},
      {"", command_not_found_text("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    run(std::string("var outcome = null; window.testShell.invoke(\"") + c.command +
        "\", {onSound: new window.testShell.Channel()}).then((v) => { outcome = {value: v}; }, "
        "(e) => { outcome = {error: e}; });");
    EXPECT_EQ(run("outcome"), nlohmann::json({{"error", c.refusal}}).dump());
  }
  EXPECT_EQ(run("requests.length"), "0");
}

// A webview that takes only whole bodies: the page reads channels in batches from the
// first read, although its engine could read a streaming body.
class PageApiWithWholeBodies : public PageApi {
 protected:
  PageApiWithWholeBodies() : PageApi("https://app.test/meeting", false) {}
};

TEST_F(PageApiWithWholeBodies, ChannelsAreReadInBatchesWithoutAStreamingRead) {
  run(R"js(
    globalThis.ReadableStream = function () {};
    ReadableStream.prototype.getReader = function () {};
    globalThis.Response = function () {};
    Response.prototype.body = null;
  )js");
  run("start(); answerCall(0);");
  EXPECT_EQ(run("requests.map((r) => r.url)"),
            R"(["test-ipc://localhost/invoke/call_sound_start","test-ipc://localhost/channel/5"])");
  run("answerRead(1, [...message(7), ...end]);");
  EXPECT_EQ(run("log"), R"(["message 7","close"])");
}

}  // namespace
}  // namespace velmo::framework::gtk
