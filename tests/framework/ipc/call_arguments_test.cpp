#include "framework/ipc/call_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::framework::ipc {
namespace {

// Puts depth copies of open before inner and as many of close after it: depth 2 with brackets
// around {} gives [[{}]]. An empty close leaves the text unterminated.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ParseArguments, NestingPastTheLimitIsRefusedBeforeParsing) {
  const std::string too_deep = "the arguments of command call_sound_start are nested more than 32 deep";
  const std::string not_json = "the arguments of command call_sound_start are not JSON";
  struct Case {
    std::string name;
    std::string body;
    std::string rejection;  // empty: parsed
  };
  // The inner {} is a level too, so 31 brackets around it make 32 and pass, and 32 make 33 and
  // fail. The number 1 is no level, hence 33 objects around it.
  const std::vector<Case> cases = {
      {"32 levels", nested(31, "[", "{}", "]"), ""},
      {"33 levels", nested(32, "[", "{}", "]"), too_deep},
      {"objects count as levels", nested(33, R"({"a":)", "1", "}"), too_deep},
      {"the device app's shape", R"({"onSound":"__CHANNEL__:1"})", ""},
      {"brackets in strings are text", R"({"a":")" + std::string(1000, '[') + R"(\"[["})", ""},
      {"an escaped quote does not end a string", R"({"a":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", ""},
      {"onSound 100,000 deep", R"({"onSound":)" + nested(100000, "[", "", "]") + "}", too_deep},
      {"deep and unterminated", nested(100000, "[", "", ""), too_deep},
      {"shallow and broken", "[[[", not_json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_arguments("call_sound_start", c.body);
    if (c.rejection.empty()) {
      EXPECT_TRUE(parsed.has_value());
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.rejection);
    }
  }
}

// The JSON parser would stop at a NUL byte and take the text before it; JSON has none.
TEST(ParseArguments, ABodyWithANulByteIsNotJson) {
  const std::string not_json = "the arguments of command call_sound_start are not JSON";
  for (const std::string& body : {std::string("{\"a\":1}\0{\"b\"", 12), std::string("{\"a\":\"x\0y\"}", 11)}) {
    SCOPED_TRACE(body);
    const auto parsed = parse_arguments("call_sound_start", body);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), not_json);
  }
  const auto escaped = parse_arguments("call_sound_start", R"({"a":"x\u0000y"})");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_EQ(escaped.value()["a"], std::string("x\0y", 3));
}

TEST(ParseArguments, AnEmptyBodyIsAnEmptyObjectAndSizeIsCapped) {
  const auto empty = parse_arguments("call_sound_stop", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty.value(), nlohmann::json::object());
  const auto large = parse_arguments("call_sound_stop", std::string(kMaxArgumentsSize + 1, ' '));
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error(), "the arguments of command call_sound_stop are larger than 1048576 bytes");
}

}  // namespace
}  // namespace velmo::framework::ipc
