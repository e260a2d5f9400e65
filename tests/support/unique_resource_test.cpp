#include "support/unique_resource.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velmo {
namespace {

// Handles are small numbers; 0 owns nothing. Every release is written down.
std::vector<int>& released() {
  static std::vector<int> log;
  return log;
}

struct NumberTraits {
  using Handle = int;
  static constexpr Handle empty() { return 0; }
  static void release(Handle handle) { released().push_back(handle); }
};

using Owner = UniqueResource<NumberTraits>;

class UniqueResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { released().clear(); }
};

TEST_F(UniqueResourceTest, EachHandleIsGivenBackOnceWhateverMovesItTakes) {
  {
    Owner first(7);
    Owner second(std::move(first));
    Owner third;
    third = std::move(second);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), 7);
    auto& same = third;
    third = std::move(same);  // assigning an owner to itself keeps the handle
    EXPECT_EQ(third.get(), 7);
    EXPECT_TRUE(released().empty());
  }
  EXPECT_EQ(released(), std::vector<int>{7});
}

TEST_F(UniqueResourceTest, AssigningOverOrResettingGivesTheOldHandleBack) {
  Owner owner(1);
  owner = Owner(2);
  EXPECT_EQ(released(), std::vector<int>{1});
  owner.reset(3);
  EXPECT_EQ(released(), (std::vector<int>{1, 2}));
  owner.reset();
  EXPECT_EQ(released(), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(owner);
  owner.reset();  // an empty owner gives nothing back
  EXPECT_EQ(released().size(), 3u);
}

TEST_F(UniqueResourceTest, ReleasingGivesUpOwnershipWithoutGivingTheHandleBack) {
  {
    Owner owner(5);
    EXPECT_EQ(owner.release(), 5);
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(released().empty());
}

}  // namespace
}  // namespace velmo
