// Parsing from several threads at once: the UTS #46 processors are shared, read-only state.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/url/url.h"

namespace velmo::url {
namespace {

TEST(UrlConcurrency, ThreadsParseInternationalHostsAlike) {
  const std::vector<std::string> inputs = {
      "https://b\xC3\xBC"
      "cher.de/",
      "http://fa\xC3\x9F.example/",
      "https://\xE2\x99\xA5.net/",
      "http://xn--a.\xC3\x9F/",
      "https://EXAMPLE.com/",
      "http://[::1]/"};
  // Answers from a single thread serve as the reference. A refused input is recorded as "failure",
  // so refusals are compared too.
  std::vector<std::string> expected;
  for (const std::string& input : inputs) {
    const auto url = parse(input);
    expected.push_back(url ? url->href() : "failure");
  }
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> seen(kThreads);
  {
    // The jthreads join at the end of this scope, so the results are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread appends to its own vector, and seen is not resized meanwhile, so no lock is
      // needed.
      threads.emplace_back([&inputs, &out = seen[static_cast<std::size_t>(t)]] {
        for (int round = 0; round < 50; ++round) {
          for (const std::string& input : inputs) {
            const auto url = parse(input);
            out.push_back(url ? url->href() : "failure");
          }
        }
      });
    }
  }
  for (const auto& results : seen) {
    ASSERT_EQ(results.size(), 50 * inputs.size());
    // Results repeat in input order: with six inputs, result 7 belongs to input 1 of the second
    // round.
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected[i % inputs.size()]) << i;
  }
}

}  // namespace
}  // namespace velmo::url
