// The origin of a URL as a value: its parts, its serialisation, equality, and the parse of
// an Origin header's value.
#include "support/url/origin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/url/url.h"

namespace velmo::url {
namespace {

Origin origin_of(const std::string& address) {
  const auto url = parse(address);
  EXPECT_TRUE(url.has_value()) << address << " did not parse";
  return url ? url->origin() : Origin();
}

TEST(Origin, TupleOriginsHoldTheParsedHostAndNoDefaultPort) {
  const struct {
    const char* address;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* serialized;
  } cases[] = {
      {"https://Example.COM:443/a?b#c", "https", "example.com", std::nullopt, "https://example.com"},
      {"https://example.com:8443/", "https", "example.com", 8443, "https://example.com:8443"},
      {"http://example.com:80/", "http", "example.com", std::nullopt, "http://example.com"},
      {"http://example.com:443/", "http", "example.com", 443, "http://example.com:443"},
      {"ws://h:80/", "ws", "h", std::nullopt, "ws://h"},
      {"wss://h:443/", "wss", "h", std::nullopt, "wss://h"},
      {"ftp://h:21/", "ftp", "h", std::nullopt, "ftp://h"},
      {"https://user:secret@h/", "https", "h", std::nullopt, "https://h"},
      {"http://[0:0::1]:8080/", "http", "[::1]", 8080, "http://[::1]:8080"},
      {"https://[2001:DB8::A]/", "https", "[2001:db8::a]", std::nullopt, "https://[2001:db8::a]"},
      {"http://0x7f.1/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1"},
      {"https://bücher.example/", "https", "xn--bcher-kva.example", std::nullopt, "https://xn--bcher-kva.example"},
      {"https://xn--bcher-kva.example/", "https", "xn--bcher-kva.example", std::nullopt,
       "https://xn--bcher-kva.example"},
      {"https://ＥＸＡＭＰＬＥ。com/", "https", "example.com", std::nullopt, "https://example.com"},
      {"blob:https://h:1/uuid", "https", "h", 1, "https://h:1"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.address);
    const Origin origin = origin_of(test.address);
    EXPECT_FALSE(origin.is_opaque());
    EXPECT_EQ(origin.scheme(), test.scheme);
    EXPECT_EQ(origin.host(), test.host);
    EXPECT_EQ(origin.port(), test.port);
    EXPECT_EQ(origin.serialize(), test.serialized);
  }
}

TEST(Origin, SchemesWithoutATupleOriginAreOpaque) {
  for (const char* address :
       {"file:///etc/passwd", "file://host/share", "data:text/plain,x", "blob:ftp://h/uuid", "blob:blob:https://h/",
        "blob:file:///x", "blob:not-a-url", "sc://h/", "velmo://localhost/app", "about:blank", "javascript:void(0)",
        "mailto:someone@example.com"}) {
    SCOPED_TRACE(address);
    const Origin origin = origin_of(address);
    EXPECT_TRUE(origin.is_opaque());
    EXPECT_EQ(origin.scheme(), "");
    EXPECT_EQ(origin.host(), "");
    EXPECT_EQ(origin.port(), std::nullopt);
    EXPECT_EQ(origin.serialize(), "null");
  }
  EXPECT_TRUE(Origin().is_opaque());
  EXPECT_EQ(Origin().serialize(), "null");
}

TEST(Origin, TupleOriginsAreEqualWhenSchemeHostAndPortAre) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"https://h/", "https://h/", true},
      {"https://h/a?x", "https://user@H:443/b#y", true},
      {"https://bücher.example/", "https://xn--bcher-kva.example/x", true},
      {"http://[::1]/", "http://[0:0:0:0:0:0:0:1]:80/", true},
      {"blob:https://h/uuid", "https://h/", true},
      {"https://h/", "http://h/", false},
      {"https://h/", "wss://h/", false},
      {"https://h/", "https://h:8443/", false},
      {"http://h:443/", "https://h/", false},
      {"https://h/", "https://sub.h/", false},
      {"https://h/", "https://h.evil/", false},
      {"http://127.0.0.1/", "http://[::ffff:7f00:1]/", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.a) + " and " + test.b);
    const Origin a = origin_of(test.a);
    const Origin b = origin_of(test.b);
    EXPECT_EQ(a == b, test.equal);
    EXPECT_EQ(b == a, test.equal);
    EXPECT_EQ(a != b, !test.equal);
  }
}

TEST(Origin, AnOpaqueOriginEqualsNoOrigin) {
  const Origin file = origin_of("file:///x");
  const Origin data = origin_of("data:,x");
  const Origin tuple = origin_of("https://h/");
  EXPECT_FALSE(file == tuple);
  EXPECT_FALSE(tuple == file);
  EXPECT_FALSE(file == data);
  EXPECT_FALSE(file == origin_of("file:///x"));
  EXPECT_FALSE(Origin() == Origin());
  EXPECT_FALSE(Origin::from_header("null") == Origin::from_header("null"));
  const Origin copy = file;
  EXPECT_FALSE(copy == file);
  EXPECT_TRUE(copy != file);
  // A tuple origin and its copy are the same origin.
  const Origin tuple_copy = tuple;
  EXPECT_TRUE(tuple_copy == tuple);
}

TEST(Origin, AHeaderValueNamesATupleOriginOnlyInItsSerialisedForm) {
  const struct {
    const char* value;
    const char* serialized;  // "null" where the value names an opaque origin
  } cases[] = {
      {"https://example.com", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://example.com:443", "http://example.com:443"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"https://127.0.0.1", "https://127.0.0.1"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"wss://h", "wss://h"},
      {"ftp://h", "ftp://h"},
      {"null", "null"},
      {"", "null"},
      {"Null", "null"},
      {"NULL", "null"},
      {"null ", "null"},
      {"https://example.com/", "null"},
      {"https://example.com/path", "null"},
      {"https://example.com?q", "null"},
      {"https://example.com#f", "null"},
      {"https://example.com:443", "null"},
      {"http://example.com:80", "null"},
      {"https://example.com:", "null"},
      {"https://example.com:99999", "null"},
      {"https://Example.com", "null"},
      {"HTTPS://example.com", "null"},
      {"https://user@example.com", "null"},
      {"https://user:pw@example.com", "null"},
      {" https://example.com", "null"},
      {"https://example.com ", "null"},
      {"https://exa\tmple.com", "null"},
      {"https://bücher.example", "null"},
      {"http://[0:0::1]:8080", "null"},
      {"http://0x7f.1", "null"},
      {"https:example.com", "null"},
      {"https:/example.com", "null"},
      {"https:///example.com", "null"},
      {"https://", "null"},
      {"https://exa mple.com", "null"},
      {"//example.com", "null"},
      {"example.com", "null"},
      {"blob:https://example.com", "null"},
      {"file://", "null"},
      {"file:///etc/passwd", "null"},
      {"data:text/plain,x", "null"},
      {"velmo://localhost", "null"},
      {"sc://h", "null"},
      {"*", "null"},
      {"https://example.com, https://evil.example", "null"},
      {"https://example.com\r\nX-Injected: 1", "null"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string("Origin: ") + test.value);
    const Origin origin = Origin::from_header(test.value);
    EXPECT_EQ(origin.serialize(), test.serialized);
    EXPECT_EQ(origin.is_opaque(), std::string(test.serialized) == "null");
  }
  // A NUL inside the value is part of it, and no serialisation holds one.
  EXPECT_TRUE(Origin::from_header(std::string_view("https://example.com\0", 20)).is_opaque());
  EXPECT_TRUE(Origin::from_header(std::string_view("null\0", 5)).is_opaque());
  EXPECT_EQ(Origin::from_header("https://h:8443"), origin_of("https://h:8443/app"));
}

}  // namespace
}  // namespace velmo::url
