// Runs the public URL conformance data (urltestdata.json, toascii.json, IdnaTestV2.json, the UTF-8 cases of
// percent-encoding.json and the pathname and search cases of setters_tests.json) from the
// folder the build names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "support/url/url.h"

namespace velmo::url {
namespace {

struct LoadedData {
  std::optional<nlohmann::json> json;
  std::string problem;
};

bool is_surrogate_escape(const std::string& text, std::size_t at, unsigned low, unsigned high) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  const unsigned value = static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
  return value >= low && value <= high;
}

// JSON text with each escape of a lone surrogate (backslash, "u", four hex digits) turned into U+FFFD, as a browser
// turns a lone surrogate of a string into U+FFFD when it becomes a URL's input (a USVString).
std::string replace_lone_surrogate_escapes(const std::string& text) {
  std::string output;
  output.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      output += "\\\\";  // an escaped backslash: what follows it is not an escape
      ++i;
      continue;
    }
    if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) && is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      output.append(text, i, 12);
      i += 11;
      continue;
    }
    if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
      output += "\\uFFFD";
      i += 5;
      continue;
    }
    output.push_back(text[i]);
  }
  return output;
}

// The named file of the conformance folder, or why it cannot be read.
LoadedData load_conformance_file(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VELMO_URL_CONFORMANCE_DIR) / name;
  std::ifstream in(path);
  if (!in) return {std::nullopt, "cannot open " + path.string()};
  std::stringstream text;
  text << in.rdbuf();
  // nlohmann::json throws on malformed text; a throw here means the data did not load.
  try {
    return {nlohmann::json::parse(replace_lone_surrogate_escapes(text.str())), {}};
  } catch (const nlohmann::json::exception& error) {
    return {std::nullopt, path.string() + ": " + error.what()};
  }
}

class UrlConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMO_URL_CONFORMANCE_DIR).empty()) {
      GTEST_SKIP() << "VELMO_URL_CONFORMANCE_DIR is not set: URL conformance data not run";
    }
  }

  // Loads a data file that must be an array or object; a failure to load fails the test.
  nlohmann::json load(const std::string& name) {
    LoadedData data = load_conformance_file(name);
    if (!data.json) {
      ADD_FAILURE() << data.problem;
      return nlohmann::json();
    }
    return *data.json;
  }
};

void expect_members(const Url& url, const nlohmann::json& expected) {
  EXPECT_EQ(url.href(), expected.at("href").get<std::string>());
  if (expected.contains("origin")) {
    EXPECT_EQ(url.origin().serialize(), expected.at("origin").get<std::string>());
  }
  EXPECT_EQ(url.protocol(), expected.at("protocol").get<std::string>());
  EXPECT_EQ(url.username(), expected.at("username").get<std::string>());
  EXPECT_EQ(url.password(), expected.at("password").get<std::string>());
  EXPECT_EQ(url.host(), expected.at("host").get<std::string>());
  EXPECT_EQ(url.hostname(), expected.at("hostname").get<std::string>());
  EXPECT_EQ(url.port(), expected.at("port").get<std::string>());
  EXPECT_EQ(url.pathname(), expected.at("pathname").get<std::string>());
  EXPECT_EQ(url.search(), expected.at("search").get<std::string>());
  EXPECT_EQ(url.hash(), expected.at("hash").get<std::string>());
}

// The API member of a URL by name, as the setter cases name them.
std::optional<std::string> member_value(const Url& url, const std::string& member) {
  if (member == "href") return url.href();
  if (member == "protocol") return url.protocol();
  if (member == "username") return url.username();
  if (member == "password") return url.password();
  if (member == "host") return url.host();
  if (member == "hostname") return url.hostname();
  if (member == "port") return url.port();
  if (member == "pathname") return url.pathname();
  if (member == "search") return url.search();
  if (member == "hash") return url.hash();
  return std::nullopt;
}

TEST_F(UrlConformance, UrlTestData) {
  const nlohmann::json cases = load("urltestdata.json");
  ASSERT_TRUE(cases.is_array()) << "urltestdata.json did not load as an array";
  int run = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object()) continue;  // strings are comments
    const std::string input = test.at("input").get<std::string>();
    const bool has_base = test.contains("base") && !test.at("base").is_null();
    SCOPED_TRACE("input: " + input + (has_base ? "  base: " + test.at("base").get<std::string>() : ""));
    ++run;
    std::optional<Url> base;
    if (has_base) {
      auto parsed_base = parse(test.at("base").get<std::string>());
      if (!parsed_base) {
        // A base that does not parse makes the URL constructor throw.
        EXPECT_TRUE(test.value("failure", false)) << "base failed to parse";
        continue;
      }
      base = std::move(*parsed_base);
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (test.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    expect_members(*url, test);
  }
  EXPECT_GT(run, 500) << "urltestdata.json held fewer cases than expected";
}

// Each expected origin of urltestdata.json, read back as an Origin header's value names the
// URL's own origin; "null" names an opaque one, which equals no origin.
TEST_F(UrlConformance, UrlTestDataOriginsReadBackFromTheirSerialisation) {
  const nlohmann::json cases = load("urltestdata.json");
  ASSERT_TRUE(cases.is_array()) << "urltestdata.json did not load as an array";
  int tuples = 0;
  int opaque = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object() || !test.contains("origin") || test.value("failure", false)) continue;
    const std::string input = test.at("input").get<std::string>();
    const bool has_base = test.contains("base") && !test.at("base").is_null();
    SCOPED_TRACE("input: " + input + (has_base ? "  base: " + test.at("base").get<std::string>() : ""));
    std::optional<Url> base;
    if (has_base) {
      auto parsed_base = parse(test.at("base").get<std::string>());
      if (!parsed_base) continue;  // UrlTestData reports this case
      base = std::move(*parsed_base);
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (!url) continue;  // UrlTestData reports this case
    const std::string expected = test.at("origin").get<std::string>();
    const Origin named = Origin::from_header(expected);
    EXPECT_EQ(named.serialize(), expected);
    if (expected == "null") {
      ++opaque;
      EXPECT_TRUE(named.is_opaque());
      EXPECT_TRUE(url->origin().is_opaque());
      EXPECT_FALSE(named == url->origin());
    } else {
      ++tuples;
      EXPECT_FALSE(named.is_opaque());
      EXPECT_TRUE(named == url->origin()) << url->origin().serialize();
    }
  }
  EXPECT_GT(tuples, 100) << "urltestdata.json held fewer tuple origins than expected";
  EXPECT_GT(opaque, 50) << "urltestdata.json held fewer opaque origins than expected";
}

TEST_F(UrlConformance, ToAscii) {
  const nlohmann::json cases = load("toascii.json");
  ASSERT_TRUE(cases.is_array()) << "toascii.json did not load as an array";
  int run = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input").get<std::string>();
    SCOPED_TRACE("input: " + input);
    ++run;
    const auto url = parse("https://" + input + "/x");
    if (test.at("output").is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    const std::string output = test.at("output").get<std::string>();
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    EXPECT_EQ(url->host(), output);
    EXPECT_EQ(url->hostname(), output);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + output + "/x");
  }
  EXPECT_GT(run, 50) << "toascii.json held fewer cases than expected";
}

// IdnaTestV2.json: the UTS #46 conformance cases that apply to URL hosts, checked through the
// host of "https://{input}/x" as toascii.json is; an empty input cannot be a host and is left out.
TEST_F(UrlConformance, IdnaTestV2) {
  const nlohmann::json cases = load("IdnaTestV2.json");
  ASSERT_TRUE(cases.is_array()) << "IdnaTestV2.json did not load as an array";
  int run = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input").get<std::string>();
    if (input.empty()) continue;
    SCOPED_TRACE("input: " + input);
    ++run;
    const auto url = parse("https://" + input + "/x");
    if (test.at("output").is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    EXPECT_EQ(url->host(), test.at("output").get<std::string>());
  }
  EXPECT_GT(run, 2000) << "IdnaTestV2.json held fewer cases than expected";
}

TEST_F(UrlConformance, PercentEncoding) {
  const nlohmann::json cases = load("percent-encoding.json");
  ASSERT_TRUE(cases.is_array()) << "percent-encoding.json did not load as an array";
  int run = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input").get<std::string>();
    SCOPED_TRACE("input: " + input);
    ++run;
    // Only UTF-8 applies: the URL parser has no other encodings.
    const std::string output = test.at("output").at("utf-8").get<std::string>();
    const auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    EXPECT_EQ(url->search(), "?" + output);
    EXPECT_EQ(url->hash(), "#" + output);
  }
  EXPECT_GT(run, 5);
}

TEST_F(UrlConformance, PathnameAndSearchSetters) {
  const nlohmann::json groups = load("setters_tests.json");
  ASSERT_TRUE(groups.is_object()) << "setters_tests.json did not load as an object";
  int run = 0;
  for (const char* setter : {"pathname", "search"}) {
    ASSERT_TRUE(groups.contains(setter)) << setter;
    for (const nlohmann::json& test : groups.at(setter)) {
      const std::string href = test.at("href").get<std::string>();
      const std::string new_value = test.at("new_value").get<std::string>();
      SCOPED_TRACE(std::string(setter) + " of " + href + " set to " + new_value);
      ++run;
      auto url = parse(href);
      ASSERT_TRUE(url.has_value()) << "href failed to parse";
      if (std::string(setter) == "pathname") {
        url->set_pathname(new_value);
      } else {
        url->set_search(new_value);
      }
      for (const auto& [member, value] : test.at("expected").items()) {
        EXPECT_EQ(member_value(*url, member), value.get<std::string>()) << member;
      }
    }
  }
  EXPECT_GT(run, 20);
}

}  // namespace
}  // namespace velmo::url
