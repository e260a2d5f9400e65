#include "framework/ipc/javascript_api.h"

#include <gtest/gtest.h>

namespace velmo::framework::ipc {
namespace {

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST(JavascriptApi, NamesTheGlobalAndTheSchemeItIsGiven) {
  const std::string script = javascript_api(ProtocolNames{"exampleShell", "example-ipc"}, {"^https://app\\.example/"});
  // The global is looked for before it is defined, so a second injection changes nothing.
  EXPECT_EQ(count(script, "\"exampleShell\""), 2U);
  EXPECT_EQ(count(script, "\"example-ipc://localhost/\""), 1U);
  EXPECT_EQ(count(script, "@"), 0U);
  EXPECT_EQ(count(script, "velmo"), 0U);
  // The callers' expressions reach the page as a JSON string, backslashes and all.
  EXPECT_EQ(count(script, R"(["^https://app\\.example/"])"), 1U);
}

TEST(JavascriptApi, KnowsTheApplicationsCommandsAsTheyAreNamed) {
  // A name is written into the script once and never read again for markers.
  const std::string script =
      javascript_api(ProtocolNames{"exampleShell", "example-ipc", true, {"play", "say @CALLERS@"}}, {"^https://a/"});
  EXPECT_EQ(count(script, R"(["play","say @CALLERS@"])"), 1U);
  EXPECT_EQ(count(script, R"(["^https://a/"])"), 1U);
  EXPECT_EQ(count(script, "@CALLERS@"), 1U);
}

}  // namespace
}  // namespace velmo::framework::ipc
