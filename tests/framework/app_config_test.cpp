/*
 * Checks that parse_app_config reports a bad document through its result, without a value; an
 * exception escaping from it would fail the test as well.
 */
#include "framework/app_config.h"

#include <gtest/gtest.h>

namespace velmo::framework {
namespace {

TEST(AppConfig, MalformedDocumentsAreErrorsNotExceptions) {
  // From broken syntax to broken meaning: text that is not JSON, an array in place of an object, a
  // number as productName, and last a document whose capability names the permission "missing"
  // while the permissions list is empty.
  for (const char* text : {"", "{", "[]", R"({"productName": 7})",
                           R"({"productName":"V","version":"1","buildLabel":"1","identifier":"a.b","packageName":"p",
                               "packageDescription":"d","app":{"withGlobalApi":true,"capabilities":["x"]},
                               "capabilities":[{"identifier":"x","permissions":["missing"]}],"permissions":[],
                               "updater":{"endpoints":[],"pubkey":"","requireSignedVersion":true,
                               "windows":{"installMode":"passive"}}})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_app_config(text).has_value());
  }
}

}  // namespace
}  // namespace velmo::framework
