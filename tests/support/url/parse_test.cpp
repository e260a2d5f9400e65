// Focused tables for the URL parser, its getters and setters; they run without the
// conformance data.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/url/url.h"

namespace velmo::url {
namespace {

// A null base or href has its own meaning, so "" stays usable as a real input: with a base it
// resolves to the base itself.
struct ParseCase {
  const char* input;
  const char* base;  // nullptr for none
  const char* href;  // nullptr for failure
};

// Being a void function lets it use ASSERT_TRUE, which returns from this helper alone: a bad row
// ends there and the caller's loop goes on to the next row.
void expect_parse(const ParseCase& test) {
  // A failure in here reports the same source line whatever the row, so the trace is what tells
  // which input and base were in use.
  SCOPED_TRACE(std::string("input: ") + test.input + (test.base ? std::string("  base: ") + test.base : ""));
  std::optional<Url> base;
  if (test.base != nullptr) {
    auto parsed = parse(test.base);
    ASSERT_TRUE(parsed.has_value()) << "base failed to parse";
    // The copy lives outside the if block because parse below takes a pointer to the base; a
    // pointer into parsed would dangle once the block ends.
    base = *parsed;
  }
  const auto url = parse(test.input, base ? &*base : nullptr);
  if (test.href == nullptr) {
    // The streamed text is evaluated only when the expectation fails, which is just when url holds
    // a value to take href() from.
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
  } else {
    ASSERT_TRUE(url.has_value()) << "failed to parse";
    EXPECT_EQ(url->href(), test.href);
  }
}

TEST(UrlParse, Hosts) {
  // Some literals are split in two because a hex escape takes every hex digit that follows: in
  // "\xC3\xBC" "cher" the "c" would otherwise be read as part of the escape. Keep the split when
  // editing such rows.
  const ParseCase cases[] = {
      // IPv4 with decimal, octal and hex parts, and a single 32-bit number.
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://0X7F.000.0x0.01./", nullptr, "http://127.0.0.1/"},
      {"http://1.2.65535/", nullptr, "http://1.2.255.255/"},
      {"http://1.2.65536/", nullptr, nullptr},
      {"http://4294967296/", nullptr, nullptr},
      {"http://1.2.3.4.5/", nullptr, nullptr},
      {"http://256.1.1.1/", nullptr, nullptr},
      {"http://1.2.3.09/", nullptr, nullptr},  // ends in a number, but 09 is no octal
      {"http://1.2.3.x09/", nullptr, "http://1.2.3.x09/"},
      {"http://0x/", nullptr, "http://0.0.0.0/"},
      // IPv6: the first longest run of zeros is compressed, a run of one is not.
      {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", nullptr, "http://[1::2:0:0:3:4]/"},
      {"http://[1:0:2:3:4:5:6:7]/", nullptr, "http://[1:0:2:3:4:5:6:7]/"},
      {"http://[::FFFF:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
      {"http://[0:0:0:0:0:0:0:0]/", nullptr, "http://[::]/"},
      {"http://[::1::]/", nullptr, nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
      {"http://[::1.2.3.04]/", nullptr, nullptr},
      {"http://[::1]x/", nullptr, nullptr},
      // Domains: lowercased, percent-decoded, mapped to ASCII; forbidden code points fail.
      {"http://EXAMPLE.com/", nullptr, "http://example.com/"},
      {"http://ex%41mple.com/", nullptr, "http://example.com/"},
      {"http://b\xC3\xBC"
       "cher.de/",
       nullptr, "http://xn--bcher-kva.de/"},
      {"http://-x.y-/", nullptr, "http://-x.y-/"},  // CheckHyphens is off
      {"http://xn--a/", nullptr, "http://xn--a/"},  // ASCII labels are not validated
      {"http://xn--a.\xC3\x9F/", nullptr, nullptr},
      {"http://\xD9\x8A"
       "a/",
       nullptr, nullptr},                                  // CheckBidi is on
      {"http://\xE2\x80\x8D.example/", nullptr, nullptr},  // CheckJoiners is on
      {"http://a%25b/", nullptr, nullptr},
      {"http://a<b/", nullptr, nullptr},
      {"http://%zz/", nullptr, nullptr},
      {"http://ex\xEF\xBC\x8E"
       "com/",
       nullptr, "http://ex.com/"},  // fullwidth full stop
      // Opaque hosts of non-special URLs keep case and percent-encode C0 controls and non-ASCII.
      {"sc://Ex%41mple\x01\xC3\xA9/", nullptr, "sc://Ex%41mple%01%C3%A9/"},
      {"sc://a b/", nullptr, nullptr},
      {"sc://[::1]/", nullptr, "sc://[::1]/"},
  };
  for (const ParseCase& test : cases) expect_parse(test);
}

// Tabs and line breaks vanish even inside the host, and a port equal to the scheme's default is
// dropped after it is read as a number: 0080 is 80, so http loses it, while ws keeps 443. The last
// "@" ends the credentials and the first ":" splits them, so "u:p:q@h" has the password "p:q",
// written p%3Aq.
TEST(UrlParse, SchemesAuthorityAndPorts) {
  const ParseCase cases[] = {
      {"  \t HTTP://h\tost:0080/\n ", nullptr, "http://host/"},
      {"https://h:443/", nullptr, "https://h/"},
      {"ws://h:443/", nullptr, "ws://h:443/"},
      {"http://h:65535/", nullptr, "http://h:65535/"},
      {"http://h:65536/", nullptr, nullptr},
      {"http://h:1x/", nullptr, nullptr},
      {"http://h:/", nullptr, "http://h/"},
      {"http://u:p:q@h/", nullptr, "http://u:p%3Aq@h/"},
      {"http://a@b@h/", nullptr, "http://a%40b@h/"},
      {"http://:@h/", nullptr, "http://h/"},
      {"http://@/", nullptr, nullptr},
      {"http:/\\/\\h/p", nullptr, "http://h/p"},
      {"http:", nullptr, nullptr},
      {"1http://h/", nullptr, nullptr},
      {"sc://u@/", nullptr, nullptr},
      {"sc:", nullptr, "sc:"},
      {"sc://", nullptr, "sc://"},
      {"sc:/.//p", nullptr, "sc:/.//p"},
      {"mailto:a b  ?x#y", nullptr, "mailto:a b %20?x#y"},
  };
  for (const ParseCase& test : cases) expect_parse(test);
}

TEST(UrlParse, PathsQueriesAndFragments) {
  // What gets percent-encoded depends on the component and the scheme: "'" becomes %27 in the
  // query of an http URL but not of an sc one, and a backtick is encoded in paths and fragments.
  const ParseCase cases[] = {
      {"http://h/a/./b/../c", nullptr, "http://h/a/c"},
      {"http://h/a/%2e/b/%2E%2e/c/.%2E", nullptr, "http://h/a/"},
      {"http://h/../../x", nullptr, "http://h/x"},
      {"http://h/a\\b", nullptr, "http://h/a/b"},
      {"sc://h/a\\b/../c", nullptr, "sc://h/c"},
      {"http://h/ \"<>`{}^|", nullptr, "http://h/%20%22%3C%3E%60%7B%7D%5E|"},
      {"http://h/\xE2\x82\xAC", nullptr, "http://h/%E2%82%AC"},
      {"http://h/\xFF", nullptr, "http://h/%EF%BF%BD"},  // invalid UTF-8 is read as U+FFFD
      {"http://h/?a'b c#d e`", nullptr, "http://h/?a%27b%20c#d%20e%60"},
      {"sc://h/?a'b", nullptr, "sc://h/?a'b"},
      {"http://h/?#", nullptr, "http://h/?#"},
  };
  for (const ParseCase& test : cases) expect_parse(test);
}

// The base's last segment, "d;p", is dropped before a relative path is added. For "../../../g"
// that leaves /b/c, the first two ".." remove c and b, the third finds nothing to remove, and the
// result is /g.
TEST(UrlParse, RelativeToBase) {
  // RFC 3986 section 5.4 examples, which the URL Standard agrees with.
  const char* base = "http://a/b/c/d;p?q";
  // "http:g" shares the base's special scheme and is read as the relative "g", whereas "https:g"
  // differs and starts a new URL with the host g. A base with an opaque path, such as mailto:x,
  // accepts nothing but a fragment.
  const ParseCase cases[] = {
      {"g", base, "http://a/b/c/g"},
      {"./g", base, "http://a/b/c/g"},
      {"g/", base, "http://a/b/c/g/"},
      {"/g", base, "http://a/g"},
      {"//g", base, "http://g/"},
      {"?y", base, "http://a/b/c/d;p?y"},
      {"#s", base, "http://a/b/c/d;p?q#s"},
      {"", base, "http://a/b/c/d;p?q"},
      {"..", base, "http://a/b/"},
      {"../../../g", base, "http://a/g"},
      {"g;x=1/../y", base, "http://a/b/c/y"},
      {"\\\\x\\y", base, "http://x/y"},
      {"https:g", base, "https://g/"},
      {"http:g", base, "http://a/b/c/g"},
      {"#f", "mailto:x", "mailto:x#f"},
      {"g", "mailto:x", nullptr},
      {"g", nullptr, nullptr},
  };
  for (const ParseCase& test : cases) expect_parse(test);
}

// A drive letter acts as a root that ".." cannot remove: in "/C|/a/../../b" the first ".." takes
// away "a", the second stops at the drive, and "C|" is written "C:". A path such as "/y" inherits
// the base's drive, unless it brings its own or the input names a host. The host localhost becomes
// the empty host.
TEST(UrlParse, FileUrls) {
  const ParseCase cases[] = {
      {"file:///C|/a/../../b", nullptr, "file:///C:/b"}, {"file://localhost/x", nullptr, "file:///x"},
      {"file://LOCALHOST/x", nullptr, "file:///x"},      {"file://host/x", nullptr, "file://host/x"},
      {"file:c:\\x", nullptr, "file:///c:/x"},           {"file://C:/x", nullptr, "file:///C:/x"},
      {"/y", "file:///C:/a/b", "file:///C:/y"},          {"..", "file:///C:/a", "file:///C:/"},
      {"../../..", "file:///C:/a", "file:///C:/"},       {"//h/y", "file:///C:/a", "file://h/y"},
      {"/D:/y", "file:///C:/a", "file:///D:/y"},         {"?q", "file:///a/b", "file:///a/b?q"},
      {"file:", "file://h/a?q", "file://h/a?q"},         {"x", "file://h/a?q", "file://h/x"},
      {"file:///a/%2e%2E", nullptr, "file:///"},
  };
  for (const ParseCase& test : cases) expect_parse(test);
}

TEST(UrlComponents, GettersKeepNullAndEmptyApart) {
  // The port is not the default for https, so it stays in host(), port() and href(), and the bare
  // "?#" leaves a query and a fragment that are present but empty.
  const auto url = parse("https://user:pw@EXAMPLE.org:8443/p/q?#");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_EQ(url->host(), "example.org:8443");
  EXPECT_EQ(url->hostname(), "example.org");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->port_number(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->pathname(), "/p/q");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());
  EXPECT_FALSE(url->has_opaque_path());
  // An empty query and fragment are non-null, yet their API forms are "".
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->hash(), "");
  // Only query() and fragment() tell an empty component from an absent one; the plain URL below
  // gives nullopt for both, though search() and hash() cannot show the difference.
  EXPECT_EQ(url->query(), std::optional<std::string>(""));
  EXPECT_EQ(url->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(url->href(), "https://user:pw@example.org:8443/p/q?#");

  const auto plain = parse("sc:/p");
  ASSERT_TRUE(plain.has_value());
  // Without a host, hostname() still returns an empty string, so has_host() is the call that tells
  // whether there is one.
  EXPECT_FALSE(plain->has_host());
  EXPECT_EQ(plain->hostname(), "");
  EXPECT_EQ(plain->port_number(), std::nullopt);
  EXPECT_EQ(plain->query(), std::nullopt);
  EXPECT_EQ(plain->fragment(), std::nullopt);

  const auto opaque = parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->pathname(), "someone@example.com");
  // An opaque path is one string and not a list, so it is read through pathname() while the
  // segment list stays empty.
  EXPECT_TRUE(opaque->path_segments().empty());
}

TEST(UrlComponents, Origin) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://localhost:48443/app?x", "https://localhost:48443"},
      {"https://user:pw@Example.com:443/", "https://example.com"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"ws://h/", "ws://h"},
      {"ftp://h:21/", "ftp://h"},
      {"blob:https://h:1/uuid", "https://h:1"},
      {"blob:ftp://h/uuid", "null"},
      {"blob:blob:https://h/", "null"},
      {"file:///etc/passwd", "null"},
      {"sc://h/", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input);
    const auto url = parse(test.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->origin().serialize(), test.origin);
  }
}

TEST(UrlSetters, PathnameAndSearch) {
  const struct {
    const char* href;
    const char* pathname;  // nullptr leaves the path alone
    const char* search;    // nullptr leaves the query alone
    const char* expected;
  } cases[] = {
      {"https://h/a?q#f", "/x y/../z?#", nullptr, "https://h/z%3F%23?q#f"},
      {"https://h/a", "b\\c", nullptr, "https://h/b/c"},
      {"https://h/a", "", nullptr, "https://h/"},
      {"sc://h/a", "", nullptr, "sc://h"},
      {"sc:/a", "", nullptr, "sc:/"},
      {"sc:/a", "//b", nullptr, "sc:/.//b"},
      {"mailto:x", "/y", nullptr, "mailto:x"},  // an opaque path cannot be set
      {"https://h/?old#f", nullptr, "a b'#c", "https://h/?a%20b%27%23c#f"},
      {"sc://h/?old", nullptr, "?a'b", "sc://h/?a'b"},
      {"https://h/?old#f", nullptr, "", "https://h/#f"},
      {"https://h/", nullptr, "?", "https://h/?"},
      {"data:space ?query", nullptr, "", "data:space%20"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.href) + " pathname=" + (test.pathname ? test.pathname : "-") +
                 " search=" + (test.search ? test.search : "-"));
    auto url = parse(test.href);
    ASSERT_TRUE(url.has_value());
    if (test.pathname != nullptr) url->set_pathname(test.pathname);
    if (test.search != nullptr) url->set_search(test.search);
    EXPECT_EQ(url->href(), test.expected);
  }
  // Setting "" removes the query altogether, whereas "?" in the table leaves an empty one; query()
  // confirms that it is null.
  auto url = parse("https://h/?a");
  ASSERT_TRUE(url.has_value());
  url->set_search("");
  EXPECT_EQ(url->query(), std::nullopt);
}

}  // namespace
}  // namespace velmo::url
