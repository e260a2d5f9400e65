// The application's command table on a real runtime: which calls it takes, where each
// command's body runs, and the names and limits the framework reads from it.
#include "framework/command_table.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/queued_ui_thread.h"
#include "framework/app_handle.h"

namespace velmo::framework {
namespace {

class CommandTableTest : public ::testing::Test {
 protected:
  // A call of `command` whose answer lands in `answers`.
  CommandCall call_of(const std::string& command) {
    return CommandCall{command,
                       nlohmann::json::object(),
                       "main",
                       std::nullopt,
                       AppHandle(shared_),
                       {},
                       Responder(command, [this](CommandResult result) { answers.push_back(std::move(result)); })};
  }

  std::shared_ptr<velmo::testing::QueuedUiThread> ui_ = std::make_shared<velmo::testing::QueuedUiThread>();
  std::shared_ptr<AppShared> shared_ = std::make_shared<AppShared>(AppConfig{}, std::nullopt, ui_);
  std::vector<CommandResult> answers;
};

TEST_F(CommandTableTest, RunsEachBodyWhereItsEntrySaysAndLeavesOtherNamesUntouched) {
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::promise<std::thread::id> task_thread;
  CommandTable table;
  table
      .add("here", CommandRun::on_ui_thread,
           [ui_thread](CommandCall& call) {
             EXPECT_EQ(std::this_thread::get_id(), ui_thread);
             call.responder.resolve("here");
           })
      .add("elsewhere", CommandRun::as_task, [&task_thread](CommandCall& call) {
        call.responder.resolve("elsewhere");
        task_thread.set_value(std::this_thread::get_id());
      });

  CommandCall here = call_of("here");
  EXPECT_TRUE(table.run(here));
  ASSERT_EQ(answers.size(), 1U);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(*answers[0], "here");

  CommandCall elsewhere = call_of("elsewhere");
  EXPECT_TRUE(table.run(elsewhere));
  auto ran_on = task_thread.get_future();
  EXPECT_NE(ran_on.get(), ui_thread);
  ASSERT_EQ(answers.size(), 2U);
  ASSERT_TRUE(answers[1]);
  EXPECT_EQ(*answers[1], "elsewhere");

  for (const char* name : {"Here", "here ", "", "plugin:window|close"}) {
    SCOPED_TRACE(name);
    CommandCall other = call_of(name);
    EXPECT_FALSE(table.run(other));
    EXPECT_FALSE(other.responder.answered());
  }
}

TEST_F(CommandTableTest, ABodyRunAsATaskOutlivesTheTable) {
  std::promise<void> release;
  std::promise<std::string> answered;
  {
    CommandTable table;
    table.add("slow", CommandRun::as_task,
              [held = std::make_shared<std::string>("kept"), gate = release.get_future().share(),
               &answered](CommandCall& call) {
                gate.wait();
                call.responder.resolve(nullptr);
                answered.set_value(*held);
              });
    CommandCall call = call_of("slow");
    EXPECT_TRUE(table.run(call));
  }
  release.set_value();
  EXPECT_EQ(answered.get_future().get(), "kept");
}

TEST(CommandTable, GivesItsNamesInOrderAndTheLimitsOfThoseThatHaveOne) {
  CommandTable table;
  const auto body = [](CommandCall& call) { call.responder.resolve(nullptr); };
  table.add("first", CommandRun::on_ui_thread, body)
      .add("large", CommandRun::as_task, body, 4 * 1024 * 1024)
      .add("last", CommandRun::on_ui_thread, body);
  EXPECT_EQ(table.names(), (std::vector<std::string>{"first", "large", "last"}));
  EXPECT_EQ(table.argument_limits(), (ArgumentLimits{{"large", 4 * 1024 * 1024}}));
}

TEST(CommandTableDeathTest, ANameAddedTwiceAborts) {
  CommandTable table;
  const auto body = [](CommandCall& call) { call.responder.resolve(nullptr); };
  table.add("twice", CommandRun::on_ui_thread, body);
  EXPECT_DEATH(table.add("twice", CommandRun::as_task, body), "");
}

}  // namespace
}  // namespace velmo::framework
