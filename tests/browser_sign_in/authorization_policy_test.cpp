/*
 * Checks which authorization addresses accept_authorization_address lets through and what it
 * returns for them. Helpers build an address around a replaceable redirect_uri and state, and a
 * large table varies one part at a time: parameters, scheme, port, credentials, fragment, host and
 * path. Two further tests cover the returned address, which must keep its query as written, and
 * the length limit, which has to apply before the address is parsed.
 */
#include "browser_sign_in/authorization_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "browser_sign_in/loopback_client.h"
#include "velmo/build_settings.h"

namespace velmo::browser_sign_in {
namespace {

using testing::kState;

const std::string kGoogleHost(build_settings::google_auth_host);
const std::string kMicrosoftHost(build_settings::microsoft_auth_host);
const std::string kGooglePath = "/o/oauth2/v2/auth";
const std::string kMicrosoftPath = "/common/oauth2/v2.0/authorize";
// The trailing slash matters: the table refuses the bare origin as a redirect.
const std::string kDeviceApp = std::string(build_settings::device_app_origin) + "/";

// Gives one encoded pair, in which the "://" of an address becomes "%3A%2F%2F".
std::string form(const std::string& name, const std::string& value) {
  return url::serialize_form_urlencoded({{name, value}});
}

// An authorization address with the usual OAuth 2.0 parameters around the two that matter.
std::string address(const std::string& origin_and_path,
                    const std::string& redirect_uri = form("redirect_uri", kDeviceApp),
                    const std::string& state = "state=" + std::string(kState)) {
  // redirect_uri and state are inserted as ready-made query text, name included. A test can
  // therefore leave one out, repeat it or write it unencoded.
  return origin_and_path + "?client_id=velmo.apps&response_type=code&" + redirect_uri + "&scope=openid+email&" + state;
}

// The unsigned char parameter is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(AuthorizationPolicy, AcceptsOnlyTheTwoEndpointsWithTheDeviceAppRedirectAndAWellFormedState) {
  const std::string google = "https://" + kGoogleHost + kGooglePath;
  const std::string microsoft = "https://" + kMicrosoftHost + kMicrosoftPath;
  // One character short of a well-formed state. The rows append a single character to it, so a
  // refusal there is down to that character and not to the length.
  const std::string state_42(kState.substr(0, 42));
  const std::string device_app_without_slash(build_settings::device_app_origin);
  // The state an accepted address yields, or nullopt for a refused one.
  const std::optional<std::string> ok(kState);
  const std::optional<std::string> refused;
  struct Case {
    std::string input;
    std::optional<std::string> state;
  };
  // Several rows differ only in when decoding happens. In the state, "%41" is decoded first and
  // counts as "A", while in the path "%61uth" is refused although it would decode to "auth". Port
  // 443 is the default for https and disappears in parsing; 8443 stays and is refused. An empty
  // fragment is refused like a full one. When state is repeated, the first one decides: good then
  // bad passes, bad then good does not.
  const Case cases[] = {
      {address(google), ok},
      {address(microsoft), ok},
      // redirect_uri
      {address(google, form("redirect_uri", device_app_without_slash)), refused},
      {address(google, "redirect_uri=" + kDeviceApp), ok},  // written without percent-encoding
      {address(microsoft, form("redirect_uri", "https://elsewhere.example/") + "&" + form("redirect_uri", kDeviceApp)),
       ok},
      {address(google, form("redirect_uri", kDeviceApp + "app")), refused},
      {address(google, form("redirect_uri", upper(kDeviceApp))), refused},
      {address(google, "client=1"), refused},
      {google + "?state=" + std::string(kState), refused},
      {google, refused},
      // state
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + std::string(kState) + "A"), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42 + "="), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42 + "%3D"), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42 + "."), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42 + "~"), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42 + "+"), refused},  // a space once decoded
      {address(google, form("redirect_uri", kDeviceApp), "state=" + state_42 + "%41"),
       state_42 + "A"},  // "A" once decoded
      {address(google, form("redirect_uri", kDeviceApp), "nonce=1"), refused},
      {address(google, form("redirect_uri", kDeviceApp), "state=" + std::string(kState) + "&state=bad"), ok},
      {address(google, form("redirect_uri", kDeviceApp), "state=bad&state=" + std::string(kState)), refused},
      // scheme, port, credentials, fragment
      {address("http://" + kGoogleHost + kGooglePath), refused},
      {address("HTTPS://" + kGoogleHost + kGooglePath), ok},
      {address("https://" + kGoogleHost + ":443" + kGooglePath), ok},
      {address("https://" + kGoogleHost + ":8443" + kGooglePath), refused},
      {address("https://" + kMicrosoftHost + ":80" + kMicrosoftPath), refused},
      {address("https://user@" + kGoogleHost + kGooglePath), refused},
      {address("https://user:secret@" + kGoogleHost + kGooglePath), refused},
      {address("https://:secret@" + kMicrosoftHost + kMicrosoftPath), refused},
      {address(google) + "#", refused},
      {address(google) + "#top", refused},
      // host and path
      {address("https://" + upper(kGoogleHost) + kGooglePath), ok},
      {address("https://" + kGoogleHost + kMicrosoftPath), refused},
      {address("https://" + kMicrosoftHost + kGooglePath), refused},
      {address(google + "/"), refused},
      {address(microsoft + "/extra"), refused},
      {address("https://" + kGoogleHost + "/o/oauth2/v2/Auth"), refused},
      {address("https://" + kGoogleHost + "/o/oauth2/v2/%61uth"), refused},
      {address("https://" + kGoogleHost + "." + kGooglePath), refused},
      {address("https://evil.example" + kGooglePath), refused},
      // not a URL at all
      {"", refused},
      {"accounts/o/oauth2/v2/auth?state=x", refused},
      {"https://[::1" + kGooglePath, refused},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.input);
    const auto accepted = accept_authorization_address(test.input);
    // Comparing the optional states checks two things at once: whether the address was accepted,
    // and that the state taken from it is the decoded one.
    EXPECT_EQ(accepted ? std::optional<std::string>(accepted->state) : std::nullopt, test.state);
  }
}

TEST(AuthorizationPolicy, KeepsTheParsedAddressWithEveryOtherParameterUntouched) {
  // The scheme and host are in capitals and the default port is written out, so parsing has
  // something to normalise, while the query carries parameters that the policy does not examine.
  const std::string text = "HTTPS://" + upper(kMicrosoftHost) + ":443" + kMicrosoftPath + "?prompt=select_account&" +
                           form("redirect_uri", kDeviceApp) + "&state=" + std::string(kState) + "&login_hint=a%20b";
  const auto accepted = accept_authorization_address(text);
  ASSERT_TRUE(accepted);
  // Scheme and host come back in lower case and ":443" is gone, but the query is the same text:
  // "a%20b" has not turned into "a+b", as rebuilding it from parsed parameters would do.
  EXPECT_EQ(accepted->address.href(), "https://" + kMicrosoftHost + kMicrosoftPath + "?prompt=select_account&" +
                                          form("redirect_uri", kDeviceApp) + "&state=" + std::string(kState) +
                                          "&login_hint=a%20b");
  EXPECT_EQ(accepted->state, kState);
}

}  // namespace
}  // namespace velmo::browser_sign_in

namespace velmo::browser_sign_in {
namespace {

TEST(AuthorizationPolicy, RefusesAnAddressLongerThanAnyRealOneBeforeParsingIt) {
  const std::string google = "https://" + kGoogleHost + kGooglePath;
  const std::string base = address(google);
  // Padding in a parameter nobody examines: the address is acceptable but for its length.
  const auto padded_to = [&](std::size_t length) {
    // "&pad=" is 5 characters, so the result is exactly `length` long. The length must be at least
    // base.size() + 5, or the unsigned subtraction wraps around.
    return base + "&pad=" + std::string(length - base.size() - 5, 'p');
  };
  // Shows that the padding alone does no harm; without this, the refusals below would prove
  // nothing about length.
  ASSERT_TRUE(accept_authorization_address(padded_to(4096)));
  // The limit is inclusive: an address of exactly that length passes and one character more is
  // refused.
  EXPECT_TRUE(accept_authorization_address(padded_to(kMostAuthorizationAddressLength)));
  EXPECT_FALSE(accept_authorization_address(padded_to(kMostAuthorizationAddressLength + 1)));
  EXPECT_FALSE(accept_authorization_address(padded_to(1 << 20)));

  // A megabyte of non-ASCII labels, whose host processing takes time that grows with the
  // square of its length, is refused by its length alone.
  std::string labels;
  while (labels.size() < (1 << 20)) labels += "\xC3\xA9\xC3\xA9\xC3\xA9.";
  // Each label with its dot is 7 bytes, so the loop stops at 149797 labels, or 1048579 bytes. The
  // host is not one of the two endpoints, so the answer would be a refusal in any case; what the
  // length check adds is that it comes before the costly host processing. If that order were lost,
  // this line would become slow rather than fail.
  EXPECT_FALSE(accept_authorization_address("https://" + labels + "/o/oauth2/v2/auth?state=" + std::string(kState)));
}

}  // namespace
}  // namespace velmo::browser_sign_in
