#include "framework/win32/webview2/runtime.h"

#include <gtest/gtest.h>

namespace velmo::framework::win32 {
namespace {

// The test's wine prefix has no WebView2 runtime: the loader beside the program, reached
// through the import library the build makes, says so with its error code.
TEST(WebviewRuntime, MissingRuntimeIsReportedWithTheLoadersError) {
  const auto version = webview_runtime_version();
  ASSERT_FALSE(version.has_value()) << *version;
  EXPECT_EQ(version.error().rfind("0x80070002 (", 0), 0u) << version.error();
}

}  // namespace
}  // namespace velmo::framework::win32
