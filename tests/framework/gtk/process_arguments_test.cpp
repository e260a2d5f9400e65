#include "framework/process_arguments.h"

#include <gtest/gtest.h>

namespace velmo::framework {
namespace {

// gtest keeps the argv that main received; the command line read from the system must
// be exactly that, program path first (run with extra arguments such as "a" "b c" to see
// spaces kept inside an argument).
TEST(ProcessArguments, AreTheArgvMainReceived) { EXPECT_EQ(process_arguments(), ::testing::internal::GetArgvs()); }

}  // namespace
}  // namespace velmo::framework
