// The Windows HTTP client against real servers on loopback (release_server.py, started by
// the test fixture outside wine): https with the development certificate, plain http, and
// https with a certificate the build does not trust.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/updater/http_get.h"
#include "velmo/build_settings.h"

namespace velmo::framework::updater {
namespace {

using namespace std::chrono_literals;

struct Servers {
  int https = 0;
  int http = 0;
  int untrusted_https = 0;
  int unnamed_host_https = 0;
};

Servers servers() {
  std::ifstream in(std::string(VELMO_TEST_RELEASE_SERVER_STATE) + "/server.json");
  const auto state = nlohmann::json::parse(in, nullptr, false);
  if (!state.is_object()) return {};
  return {state.value("https", 0), state.value("http", 0), state.value("untrusted_https", 0),
          state.value("unnamed_host_https", 0)};
}

std::string https(const std::string& path) { return "https://127.0.0.1:" + std::to_string(servers().https) + path; }
std::string http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(servers().http) + path; }

HttpGetRequest request_for(std::string address, std::chrono::milliseconds timeout = 10s) {
  HttpGetRequest request;
  request.address = std::move(address);
  request.timeout = timeout;
  request.user_agent = "velmo-test";
  // The servers present the build's development certificate.
  request.trusted_certificate_pem = build_settings::dev_trusted_cert_pem;
  return request;
}

HttpRequestOptions https_only() {
  HttpRequestOptions options;
  options.protocols = {"https"};
  options.redirect_protocols = {"https"};
  return options;
}

std::string text(const Bytes& body) { return {body.begin(), body.end()}; }

class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(servers().https, 0) << "the release server fixture is not running"; }
};

TEST_F(HttpGetTest, AnswersWithStatusAndBody) {
  struct Case {
    std::string address;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {https("/hello"), 200, "hello"},
      {https("/status/404"), 404, "missing"},
      {http("/hello"), 200, "hello"},
      {https("/chain/3"), 200, "end of chain"},
      {https("/redirect?to=" + https("/hello")), 200, "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto response = http_get(request_for(c.address));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(text(response->body), c.body);
  }
}

TEST_F(HttpGetTest, HandsEveryPieceToTheObserverInOrder) {
  auto request = request_for(https("/bytes/1000000"));
  Bytes seen;
  request.on_data = [&](std::span<const std::uint8_t> piece) {
    seen.insert(seen.end(), piece.begin(), piece.end());
    return Expected<void, std::string>();
  };
  const auto response = http_get(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_TRUE(response->body.empty());  // the observer took it
  ASSERT_EQ(seen.size(), 1000000u);
  for (std::size_t i = 0; i < seen.size(); i += 4099) ASSERT_EQ(seen[i], i % 251) << i;

  // The observer's error ends the transfer with that error.
  request.on_data = [](std::span<const std::uint8_t>) {
    return Expected<void, std::string>(Unexpected(std::string("disk full")));
  };
  const auto refused = http_get(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "disk full");
}

TEST_F(HttpGetTest, RefusesABodyOverItsLimitAndARedirectTheRuleDoesNotAllow) {
  auto request = request_for(https("/bytes/1000000"));
  request.most_bytes = 999999;
  auto response = http_get(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "the response announces more than 999999 bytes");
  request.most_bytes = 1000000;
  EXPECT_TRUE(http_get(request));

  request = request_for(https("/redirect?to=" + https("/hello")));
  request.allow_redirect = [](const url::Url& address) { return address.pathname() != "/hello"; };
  response = http_get(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "a redirect led to an address that is not allowed: " + https("/hello"));
}

TEST_F(HttpGetTest, RefusesSchemesTheOptionsDoNotAllow) {
  struct Case {
    std::string address;
    std::string why;
  };
  const Case cases[] = {
      {http("/hello"), "a first request over http"},
      {https("/redirect?to=" + http("/hello")), "a redirect from https to http"},
      {https("/redirect?to=ftp://127.0.0.1/file"), "a redirect to another scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto request = request_for(c.address);
    request.options = https_only();
    const auto response = http_get(request);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("not supported or disabled"), std::string::npos) << response.error();
  }
}

TEST_F(HttpGetTest, StopsAfterTenRedirects) {
  EXPECT_TRUE(http_get(request_for(https("/chain/10"))));
  const auto response = http_get(request_for(https("/chain/11")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "Maximum (10) redirects followed");
}

TEST_F(HttpGetTest, FailsWhenTheWholeTransferOutlastsItsLimit) {
  // The slow server answers after seconds: the limit ends the wait for its response's
  // headers before that, so the server has not answered yet when the client gives up.
  const std::string token = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const auto response = http_get(request_for(https("/slow?token=" + token), 500ms));
  const auto answered = http_get(request_for(https("/answered?token=" + token)));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "Operation timed out after 500 milliseconds");
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(std::string(answered->body.begin(), answered->body.end()), "no");
}

// The development certificate is trusted only as itself: a server that names the same host
// with another self-signed certificate is refused, on the first request and after a redirect.
TEST_F(HttpGetTest, TrustsTheDevelopmentCertificateOnlyAsItself) {
  const std::string untrusted = "https://127.0.0.1:" + std::to_string(servers().untrusted_https) + "/hello";
  for (const auto& address : {untrusted, https("/redirect?to=" + untrusted)}) {
    SCOPED_TRACE(address);
    const auto response = http_get(request_for(address));
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("not the trusted one"), std::string::npos) << response.error();
  }
}

// A host that the development certificate does not name gets the system's checks only: the
// same server with the same certificate, reached as 127.0.0.2, is refused.
TEST_F(HttpGetTest, TrustsTheDevelopmentCertificateOnlyForTheHostsItNames) {
  const auto response =
      http_get(request_for("https://127.0.0.2:" + std::to_string(servers().unnamed_host_https) + "/hello"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().find("not the trusted one"), std::string::npos) << response.error();
}

TEST_F(HttpGetTest, ReportsAnAddressThatIsNotAUrl) {
  const auto response = http_get(request_for("not a url"));
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().find("not a URL"), std::string::npos);
}

}  // namespace
}  // namespace velmo::framework::updater
