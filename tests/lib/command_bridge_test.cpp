#include "lib/command_bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "framework/ipc/call_arguments.h"
#include "lib/fake_app.h"
#include "share_notes/share_arguments.h"

namespace velmo::lib {
namespace {

using framework::CommandCall;
using framework::CommandResult;
using nlohmann::json;

// A channel end that only counts; the bridge hands it to the command body.
class CountingChannel final : public framework::Channel {
 public:
  explicit CountingChannel(std::uint64_t id) : Channel(id) {}

 private:
  bool do_send(std::vector<std::uint8_t>&&) override { return true; }
};

class CommandBridgeTest : public ::testing::Test {
 protected:
  // Runs one call through the command table and waits for its answer (the commands that
  // run as tasks answer on a runtime worker).
  CommandResult call(const std::string& command, json payload, bool with_window = true) {
    std::promise<CommandResult> answer;
    auto answered = answer.get_future();
    CommandCall call{
        command,
        std::move(payload),
        with_window ? "main" : "",
        with_window ? app.handle().get_webview_window("main") : std::nullopt,
        app.handle(),
        [this](std::uint64_t id) {
          opened_channels.push_back(id);
          return std::make_shared<CountingChannel>(id);
        },
        framework::Responder(command, [&answer](CommandResult result) { answer.set_value(std::move(result)); })};
    EXPECT_TRUE(commands.run(call)) << command;
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
    return answered.get();
  }

  // Needed before any `call`, which looks up the window labelled `main` in this app.
  void SetUp() override { app.add_window("main"); }

  const framework::CommandTable commands = product_commands();
  testing::FakeApp app;
  std::vector<std::uint64_t> opened_channels;
};

struct Case {
  const char* name;
  const char* command;
  json payload;
  bool with_window;
  CommandResult expected;
};

CommandResult ok(json value) { return CommandResult(std::move(value)); }
// Errors are JSON values too, here a string, so the tests can compare them directly with text.
CommandResult error(std::string text) { return CommandResult(Unexpected(json(std::move(text)))); }

TEST_F(CommandBridgeTest, DecodesArgumentsInOrderAndAnswersEveryCall) {
  const json channel = "__CHANNEL__:12";
  // Rows with two things wrong at once show the decoding order. With no window and an empty
  // payload, `desktop_sign_in` complains about the address but `share_meeting_notes` about the
  // window; with a wrong title and a wrong text, the title is reported. Quoted strings are cut to
  // at most 64 bytes: the 12 bytes of the prefix leave room for 52 sevens, and after 63 letters
  // the two-byte `é` no longer fits, so the cut falls before it. The well-formed channel gets past
  // decoding, so its error comes from the command.
  const Case cases[] = {
      {"stop resolves null", "call_sound_stop", json::object(), true, ok(nullptr)},
      {"stop ignores extra members", "call_sound_stop", {{"onSound", 3}}, true, ok(nullptr)},
      {"cancel resolves null", "desktop_cancel_sign_in", json::object(), true, ok(nullptr)},
      {"cancel with a payload that is no object", "desktop_cancel_sign_in", json::array(), true, ok(nullptr)},
      {"start without onSound", "call_sound_start", json::object(), true,
       error("command call_sound_start missing required key onSound")},
      {"start with a number",
       "call_sound_start",
       {{"onSound", 5}},
       true,
       error("invalid channel value `5`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with null",
       "call_sound_start",
       {{"onSound", nullptr}},
       true,
       error("invalid channel value `null`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with a string of the wrong form",
       "call_sound_start",
       {{"onSound", "__CHANNEL__:x"}},
       true,
       error("invalid channel value `\"__CHANNEL__:x\"`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with a sequence",
       "call_sound_start",
       {{"onSound", {"__CHANNEL__:12"}}},
       true,
       error("invalid channel value `[…]`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with a map",
       "call_sound_start",
       {{"onSound", {{"id", 12}}}},
       true,
       error("invalid channel value `{…}`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with a long string, cut",
       "call_sound_start",
       {{"onSound", "__CHANNEL__:" + std::string(200, '7') + "x"}},
       true,
       error("invalid channel value `\"__CHANNEL__:" + std::string(52, '7') +
             "…\"`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with a long string, cut before a whole character",
       "call_sound_start",
       {{"onSound", std::string(63, 'a') + "é" + std::string(100, 'b')}},
       true,
       error("invalid channel value `\"" + std::string(63, 'a') +
             "…\"`, expected a string in the `__CHANNEL__:ID` format")},
      {"start with a channel",
       "call_sound_start",
       {{"onSound", channel}, {"extra", true}},
       true,
       error("call_sound_unavailable")},
      {"sign-in without the address", "desktop_sign_in", json::object(), true,
       error("command desktop_sign_in missing required key authorizationUrl")},
      {"sign-in with a number",
       "desktop_sign_in",
       {{"authorizationUrl", 42}},
       true,
       error("invalid args `authorizationUrl` for command `desktop_sign_in`: invalid type: integer `42`, "
             "expected a string")},
      {"sign-in with null",
       "desktop_sign_in",
       {{"authorizationUrl", nullptr}},
       true,
       error("invalid args `authorizationUrl` for command `desktop_sign_in`: invalid type: null, expected a string")},
      {"sign-in address decoded before the window", "desktop_sign_in", json::object(), false,
       error("command desktop_sign_in missing required key authorizationUrl")},
      {"sign-in from a webview without a window",
       "desktop_sign_in",
       {{"authorizationUrl", "https://a.example/"}},
       false,
       error("the calling webview belongs to no window")},
      {"sign-in with an address the policy refuses",
       "desktop_sign_in",
       {{"authorizationUrl", "https://a.example/"}},
       true,
       error("invalid_sign_in_url")},
      {"share with only a title",
       "share_meeting_notes",
       {{"title", "Notes"}},
       true,
       error("command share_meeting_notes missing required key text")},
      {"share title decoded before text",
       "share_meeting_notes",
       {{"title", 1}, {"text", 2}},
       true,
       error("invalid args `title` for command `share_meeting_notes`: invalid type: integer `1`, expected a string")},
      {"share window decoded first", "share_meeting_notes", json::object(), false,
       error("the calling webview belongs to no window")},
      {"share text of the wrong type",
       "share_meeting_notes",
       {{"title", "Notes"}, {"text", {1}}},
       true,
       error("invalid args `text` for command `share_meeting_notes`: invalid type: sequence, expected a string")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = call(c.command, c.payload, c.with_window);
    // Fatal because the next lines read either the value or the error of both results, which must
    // therefore be of the same kind.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ(result.value(), c.expected.value());
    } else {
      EXPECT_EQ(result.error(), c.expected.error());
    }
  }
}

// Arrays nested `depth` deep around `inner`, built without recursion.
json nested(std::size_t depth, json inner) {
  // Each round wraps the value once more from the outside, so depth 2 around 1 gives `[[1]]`.
  // Moving `inner` in and `outer` back out avoids copying the whole nest in every round.
  for (std::size_t i = 0; i < depth; ++i) {
    // An empty array with `push_back` always adds exactly one level, whereas brace initialisation
    // of a JSON value from another one can be read as a plain copy.
    json outer = json::array();
    outer.push_back(std::move(inner));
    inner = std::move(outer);
  }
  return inner;
}

TEST_F(CommandBridgeTest, DeeplyNestedArgumentsAreRejectedWithAShortText) {
  // At 100000 levels, code that walked or printed the value recursively could run out of stack.
  // The expected texts describe only the outermost type, so they stay short at any depth.
  const CommandResult start = call("call_sound_start", {{"onSound", nested(100000, "__CHANNEL__:1")}});
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error(), "invalid channel value `[…]`, expected a string in the `__CHANNEL__:ID` format");
  // The innermost string is a well-formed reference, but the argument itself is an array, so no
  // channel may be opened for it.
  EXPECT_TRUE(opened_channels.empty());

  const CommandResult sign_in = call("desktop_sign_in", {{"authorizationUrl", nested(100000, 1)}});
  ASSERT_FALSE(sign_in);
  EXPECT_EQ(sign_in.error(),
            "invalid args `authorizationUrl` for command `desktop_sign_in`: invalid type: sequence, expected a string");
}

TEST_F(CommandBridgeTest, ChannelOpenedOnlyForAWellFormedReference) {
  (void)call("call_sound_start", {{"onSound", 5}});
  EXPECT_TRUE(opened_channels.empty());
  (void)call("call_sound_start", {{"onSound", "__CHANNEL__:12"}});
  // The digits after the prefix arrive as the number 12, and the list shows exactly one request
  // even though the first call also named `onSound`.
  EXPECT_EQ(opened_channels, std::vector<std::uint64_t>{12});
}

TEST_F(CommandBridgeTest, UnknownNamesAreLeftUntouched) {
  for (const char* name :
       {"Call_Sound_Start", "call_sound_start ", "CALL_SOUND_STOP", "desktop_sign_in2", "", "plugin:window|close"}) {
    SCOPED_TRACE(name);
    bool answered = false;
    CommandCall call{name,
                     json::object(),
                     "main",
                     std::nullopt,
                     app.handle(),
                     {},
                     framework::Responder(name, [&answered](CommandResult) { answered = true; })};
    EXPECT_FALSE(commands.run(call));
    EXPECT_FALSE(call.responder.answered());
    EXPECT_FALSE(answered);
  }
}

// `utf8` as a JSON string in which every character is a \u escape (a surrogate pair past
// the Basic Multilingual Plane), the longest form JSON has for it.
std::string escaped_json_string(std::string_view utf8) {
  std::string out = "\"";
  char unit[16];
  const auto put = [&](unsigned value) {
    std::snprintf(unit, sizeof unit, "\\u%04x", value);
    out += unit;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    if (code >= 0x10000) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    i += length;
  }
  return out + "\"";
}

// `count` bytes of UTF-8 cycling through characters of one to four bytes, padded with ASCII.
std::string mixed_text(std::size_t count) {
  const std::string cycle = "a\u00e9\u20ac\U0001F600";
  std::string text;
  while (text.size() + cycle.size() <= count) text += cycle;
  text.append(count - text.size(), 'b');
  return text;
}

// The share command's body with both members, names included, written all in escapes.
std::string escaped_share_body(std::string_view title, std::string_view text) {
  return "{ " + escaped_json_string("title") + " : " + escaped_json_string(title) + " ,\n " +
         escaped_json_string("text") + " : " + escaped_json_string(text) + " }";
}

TEST(CommandArgumentLimits, TheLongestShareInItsLongestEncodingIsReadAndLeftToTheShareChecks) {
  const auto limits = product_commands().argument_limits();
  ASSERT_TRUE(limits.contains("share_meeting_notes"));
  const std::size_t limit = limits.at("share_meeting_notes");
  EXPECT_EQ(limits.size(), 1U);  // every other command keeps the framework's cap

  struct ShareCase {
    const char* name;
    std::string title;
    std::string text;
    bool acceptable;  // by the share's own checks
  };
  const ShareCase cases[] = {
      {"longest ASCII", std::string(share_notes::kLongestTitleBytes, 't'),
       std::string(share_notes::kLongestTextBytes, 'x'), true},
      {"longest mixed", mixed_text(share_notes::kLongestTitleBytes), mixed_text(share_notes::kLongestTextBytes), true},
      {"text one byte too long", std::string(share_notes::kLongestTitleBytes, 't'),
       std::string(share_notes::kLongestTextBytes + 1, 'x'), false},
      {"title one byte too long", std::string(share_notes::kLongestTitleBytes + 1, 't'), "x", false},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = escaped_share_body(c.title, c.text);
    EXPECT_LE(body.size(), limit);
    const auto parsed = framework::ipc::parse_arguments("share_meeting_notes", body, limit);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->at("title"), c.title);
    EXPECT_EQ(parsed->at("text"), c.text);
    EXPECT_EQ(share_notes::share_arguments_acceptable(c.title, c.text), c.acceptable);
  }
  // Past the longest legal body the framework refuses it before parsing.
  const auto over = framework::ipc::parse_arguments("share_meeting_notes", std::string(limit + 1, ' '), limit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "the arguments of command share_meeting_notes are larger than " + std::to_string(limit) + " bytes");
}

}  // namespace
}  // namespace velmo::lib
