#include "framework/updater/updater.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include <unistd.h>

#include "framework/updater/minisign.h"
#include "framework/updater/version.h"
#include "framework/updater/release_test_support.h"

namespace velmo::framework::updater {
namespace {

using velmo::testing::bytes_of;
using velmo::testing::MinisignKeys;
using velmo::testing::ReleaseServer;
using velmo::testing::TempDir;

TEST(Version, ParsesTheSemanticVersionGrammarOnly) {
  // The pairs to compare are "1.0.0-0A.is.legal" and "1.0.0-01": a leading zero is forbidden only
  // in an identifier made of digits alone. The last entry's major number is 2 to the power of 64,
  // one more than a 64-bit unsigned integer holds, so it must be refused rather than wrap to 0.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"0.1.2", true},
               {"1.0.0-alpha.1", true},
               {"1.0.0+build.5", true},
               {"1.0.0-rc.1+exp.sha.5114f85", true},
               {"1.0.0-0A.is.legal", true},
               {"01.0.0", false},
               {"1.0", false},
               {"1.0.0-", false},
               {"1.0.0-01", false},
               {"1.0.0+", false},
               {"v1.0.0", false},
               {"1.0.0-a..b", false},
               {"1.0.0 ", false},
               {"18446744073709551616.0.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = Version::parse(c.text);
    EXPECT_EQ(version.has_value(), c.valid);
    if (version) {
      // The text has to come back exactly as given, including build metadata such as "+build.5",
      // although that part plays no role in ordering.
      EXPECT_EQ(version->text(), c.text);
    }
  }
}

TEST(Version, OrdersByPrecedence) {
  // The example chain of Semantic Versioning 2.0.0, section 11.4.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                         "1.1.0",       "2.0.0",         "10.0.0"};
  // Compares neighbours only, so the twelve entries give eleven comparisons. The pairs "beta.2" <
  // "beta.11" and "2.0.0" < "10.0.0" fail if numbers are compared as text. An entry added here
  // must parse, since the result is dereferenced at once.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
    EXPECT_LT(*Version::parse(chain[i]), *Version::parse(chain[i + 1]));
  }
  // Build metadata has no precedence, so versions that differ only after the plus sign count as
  // equal.
  EXPECT_EQ(*Version::parse("1.0.0+a"), *Version::parse("1.0.0+b"));
}

// Gives each test a new key pair and its parsed public key, so a signature from one test means
// nothing in another.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key constructor cannot report a failure itself; it only keeps the tool's outcome in
    // ok(). A fatal assertion here keeps the test body from running with no usable keys, for
    // instance when the minisign program is not installed.
    ASSERT_TRUE(keys_.ok()) << "minisign -G failed";
    auto key = parse_minisign_public_key(keys_.pubkey());
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
  }
  MinisignKeys keys_;
  MinisignPublicKey key_;
  // 100003 bytes in all. The tampering test changes the byte at offset 5000, so the text must stay
  // longer than that.
  std::string package_ = std::string(100000, 'p') + "end";
};

// sign() adds the tool's -l switch for the legacy algorithm and returns an empty string if the
// tool fails, which then shows up as a failed verification. The returned comment must be the bare
// text with its tab intact, because the version is later looked up in it.
TEST_F(Minisign, AcceptsBothAlgorithmsAndReturnsTheTrustedComment) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    const auto signature = keys_.sign(package_, "timestamp:1\tversion:1.0.0", legacy);
    const auto verified = verify_minisign_signature(key_, signature, bytes_of(package_));
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(*verified, "timestamp:1\tversion:1.0.0");
  }
}

TEST_F(Minisign, RejectsATamperedPackageAnotherKeyAndAForgedTrustedComment) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    const auto signature = keys_.sign(package_, "version:1.0.0", legacy);
    auto tampered = package_;
    // Flips the lowest bit of one byte, turning a 'p' into a 'q'. The length stays the same, so
    // only the signature over the content can reveal the change.
    tampered[5000] ^= 1;
    auto result = verify_minisign_signature(key_, signature, bytes_of(tampered));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the package signature is not valid");

    // A second, valid key pair signs the untouched package. The refusal must therefore come from
    // the key not matching, and it has its own message, distinct from that of a bad signature.
    MinisignKeys other;
    ASSERT_TRUE(other.ok());
    result = verify_minisign_signature(key_, other.sign(package_, "version:1.0.0", legacy), bytes_of(package_));
    ASSERT_FALSE(result);
    // Only the beginning is compared, which leaves the rest of the message free to vary with the
    // keys.
    EXPECT_TRUE(result.error().starts_with("the package was signed with another key")) << result.error();

    // The same signature with its trusted comment changed: the global signature fails.
    std::string text;
    {
      // Decoded bytes are never more than the Base64 characters they came from, so the encoded
      // size is enough room; `length` receives the real count and the surplus is dropped below.
      // With a null end pointer, sodium also fails if any input is left undecoded.
      std::vector<unsigned char> decoded(signature.size());
      std::size_t length = 0;
      ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), signature.data(), signature.size(), nullptr, &length,
                                  nullptr, sodium_base64_VARIANT_ORIGINAL),
                0);
      text.assign(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(length));
    }
    const auto at = text.find("version:1.0.0");
    // replace() throws when given npos, so the search result has to be checked first.
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "version:1.0.0", and the new text is equally long. The package and its
    // own signature stay untouched, so the error below can only come from the check of the trusted
    // comment.
    text.replace(at, 13, "version:9.0.0");
    result = verify_minisign_signature(key_, velmo::testing::base64(text), bytes_of(package_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the package signature's trusted comment has no valid signature");
  }
}

TEST_F(Minisign, RejectsTextsThatAreNotMinisign) {
  // Each text is tried both as a public key and as a signature, since both arrive as Base64 and
  // both must turn bad input into an error instead of a crash.
  for (const char* text : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_minisign_public_key(text));
    EXPECT_FALSE(verify_minisign_signature(key_, text, bytes_of(package_)));
  }
}

// An updater against a release server of the test's own.
class UpdaterAgainstServer : public ::testing::Test {
 protected:
  // running() is true only once the port is bound and the listening loop has started, so no test
  // sends a request too early.
  void SetUp() override {
    ASSERT_TRUE(keys_.ok());
    ASSERT_TRUE(server_.running());
  }
  // The values are matched to the fields of UpdaterSettings by position, so a change in the order
  // of those fields must be repeated here and in the install test. The program version 0.1.2 is
  // the baseline of the tests: a manifest with 1.2.0 offers an update, one with 0.1.0 is read
  // successfully but offers none. A copy is returned, which tests may alter freely.
  UpdaterSettings settings() const {
    return {{server_.address("/download/linux/latest.json")},
            keys_.pubkey(),
            true,
            "passive",
            "0.1.2",
            installer_dir_.path(),
            "UpdaterTest",
            "test-installer-",
            velmo::testing::test_certificate_pem(),
            "localhost"};
  }
  // Both lists are needed: one governs the address first requested, the other the addresses that
  // redirects lead to.
  static void https_only(HttpRequestOptions& options) {
    options.protocols = {"https"};
    options.redirect_protocols = {"https"};
  }
  // Uses EXPECT_TRUE because the fatal ASSERT macros need a function returning void. The default
  // limit of 15 seconds is also what the platform test expects to find in an update's
  // download_timeout.
  Updater make(std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    auto updater = UpdaterBuilder(settings()).request_timeout(limit).http_client_hook(https_only).build();
    EXPECT_TRUE(updater) << updater.error();
    return std::move(*updater);
  }
  std::string manifest(const std::string& version, const nlohmann::json& platforms) const {
    return nlohmann::json{
        {"version", version}, {"notes", "n"}, {"pub_date", "2026-01-01T00:00:00Z"}, {"platforms", platforms}}
        .dump();
  }

  MinisignKeys keys_;
  // Each test has its own server and port. Its destructor wakes a delayed answer before joining
  // the thread, so a slow route does not hold up the end of a test.
  ReleaseServer server_;
  TempDir installer_dir_;
};

TEST_F(UpdaterAgainstServer, PicksThePlatformEntryWithTheInstallerKindFirst) {
  const nlohmann::json plain{{"url", "https://x.example/download/linux/plain.run"}, {"signature", "s1"}};
  const nlohmann::json kind{{"url", "https://x.example/download/linux/kind.run"}, {"signature", "s2"}};
  const nlohmann::json other{{"url", "https://x.example/download/windows/a.exe"}, {"signature", "s3"}};
  // With both keys present, the entry whose key ends in the installer kind ("linux-x86_64-run")
  // must win over the plain one. The error names linux-x86_64, so these cases hold for a build for
  // that platform.
  const struct {
    const char* name;
    nlohmann::json platforms;
    const char* expected_url;  // nullptr: an error
  } cases[] = {
      {"kind and plain",
       {{"linux-x86_64", plain}, {"linux-x86_64-run", kind}, {"windows-x86_64", other}},
       "https://x.example/download/linux/kind.run"},
      {"plain only",
       {{"linux-x86_64", plain}, {"windows-x86_64", other}},
       "https://x.example/download/linux/plain.run"},
      {"another platform only", {{"windows-x86_64", other}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = manifest("1.2.0", c.platforms);
    // Setting a path again replaces its earlier answer, so each case is served its own manifest.
    server_.set("/download/linux/latest.json", text, "application/json");
    const auto checked = make().check();
    if (c.expected_url == nullptr) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), "the release manifest has no entry for platform linux-x86_64");
      continue;
    }
    ASSERT_TRUE(checked) << checked.error();
    // Two layers are unwrapped: the outer one says whether the check succeeded, the inner one
    // whether it found a newer version.
    ASSERT_TRUE(*checked);
    EXPECT_EQ((*checked)->version, "1.2.0");
    EXPECT_EQ((*checked)->download_url.href(), c.expected_url);
    EXPECT_EQ((*checked)->raw_json, nlohmann::json::parse(text));
    EXPECT_EQ((*checked)->notes, "n");
    EXPECT_EQ((*checked)->download_timeout, std::chrono::seconds(15));
  }
}

TEST_F(UpdaterAgainstServer, ReadsASinglePlatformAnswerAndComparesVersions) {
  // The second manifest form: address and signature stand at the top level, without a "platforms"
  // object.
  const auto single = [](const char* version) {
    return nlohmann::json{{"version", version}, {"url", "https://x.example/download/linux/v.run"}, {"signature", "s"}};
  };
  // All are compared with 0.1.2. A pre-release ranks below its release, so 0.1.2-rc.1 is older
  // while 0.1.3-rc.1 is newer; 0.1.10 is newer because 10 > 2 as numbers; build metadata makes no
  // difference.
  const struct {
    const char* version;
    bool newer;
  } cases[] = {{"0.1.2", false},     {"0.1.1", false}, {"0.1.2-rc.1", false}, {"0.1.2+build.9", false},
               {"0.1.3-rc.1", true}, {"0.1.10", true}, {"1.0.0", true}};
  const auto updater = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const auto update = updater.update_from_manifest(single(c.version));
    // A version that is not newer is no error: the call succeeds and holds an empty update.
    ASSERT_TRUE(update) << update.error();
    EXPECT_EQ(update->has_value(), c.newer);
  }
  // In order: not an object, no version, a version outside the grammar, a missing signature, and
  // an address that does not parse. The last two carry a newer version, so the missing or bad
  // field matters.
  for (const char* bad : {R"([])", R"({"url":"u"})", R"({"version":"one"})",
                          R"({"version":"1.0.0","url":"https://x.example/download/linux/v.run"})",
                          R"({"version":"1.0.0","url":"not a url","signature":"s"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(updater.update_from_manifest(nlohmann::json::parse(bad)));
  }
}

TEST_F(UpdaterAgainstServer, TheHookDecidesWhichSchemesTheRequestsMayUse) {
  ReleaseServer plain(ReleaseServer::Scheme::http);
  // 0.1.0 is older than the program, so the check can succeed although the manifest has neither
  // address nor signature.
  plain.set("/download/linux/latest.json", R"({"version":"0.1.0"})", "application/json");
  auto settings_over_http = settings();
  settings_over_http.endpoints = {plain.address("/download/linux/latest.json")};

  // Without the hook the updater would speak plain http; with it, nothing reaches the server.
  auto open = UpdaterBuilder(settings_over_http).build();
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->check());
  // This single request is the baseline; the count must still be 1 after both refusals below.
  EXPECT_EQ(plain.requests().size(), 1U);

  auto strict = UpdaterBuilder(settings_over_http).http_client_hook(https_only).build();
  ASSERT_TRUE(strict);
  const auto refused = strict->check();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Release manifest request failed: ")) << refused.error();

  // A redirect from https to http is refused as well.
  server_.redirect("/download/linux/latest.json", plain.address("/download/linux/latest.json"));
  EXPECT_FALSE(make().check());
  // Still only the request made without the hook, so neither the direct attempt nor the redirect
  // got as far as the plain server.
  EXPECT_EQ(plain.requests().size(), 1U);
}

// The JSON parser would stop at a NUL byte and read the manifest before it; JSON has none.
TEST_F(UpdaterAgainstServer, AManifestWithANulByteIsNotJson) {
  const std::string single = nlohmann::json{
      {"version", "1.0.0"},
      {"url", "https://x.example/download/linux/v.run"},
      {"signature", "s"}}.dump();
  server_.set("/download/linux/latest.json", single + std::string(1, '\0') + "{", "application/json");
  const auto checked = make().check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "the release manifest is not JSON");
}

TEST_F(UpdaterAgainstServer, TheRequestLimitEndsASlowManifestRequest) {
  // The answer is held back for 30 seconds against a limit of 300 milliseconds, so the request can
  // only end by its time limit.
  server_.set_slow("/download/linux/latest.json", R"({"version":"0.1.0"})", std::chrono::seconds(30));
  const auto checked = make(std::chrono::milliseconds(300)).check();
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("Timeout"), std::string::npos) << checked.error();
}

TEST_F(UpdaterAgainstServer, DownloadChecksStatusSignatureAndSignedVersion) {
  const std::string package = "#!/bin/sh\necho package\n";
  // Builds an updater and an update for version 1.2.0 straight from JSON, with no manifest
  // request. Both are returned because the signed-version setting belongs to the updater, while
  // the signature belongs to the update.
  const auto update_with = [&](std::string signature, bool require_signed_version = true) {
    auto s = settings();
    s.require_signed_version = require_signed_version;
    auto updater = UpdaterBuilder(s).http_client_hook(https_only).build();
    const nlohmann::json manifest{{"version", "1.2.0"},
                                  {"url", server_.address("/download/linux/velmo-1.2.0.run")},
                                  {"signature", std::move(signature)}};
    auto update = updater->update_from_manifest(manifest);
    return std::make_pair(std::move(*updater), std::move(**update));
  };
  server_.set("/download/linux/velmo-1.2.0.run", package);
  // The setting only decides whether the signed version may be absent. If the trusted comment does
  // name one, it must equal the manifest's version even when not required, as the last case shows.
  const struct {
    const char* name;
    std::string trusted_comment;
    bool require_signed_version;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"signed version", "timestamp:1\tversion:1.2.0\tfile:velmo.run", true, nullptr},
      {"another signed version", "timestamp:1\tversion:1.1.0", true,
       "the package signature is for version 1.1.0, not 1.2.0"},
      {"no signed version, required", "timestamp:1\tfile:velmo.run", true,
       "the package signature's trusted comment names no version"},
      {"no signed version, not required", "timestamp:1", false, nullptr},
      {"another version, not required", "version:1.1.0", false,
       "the package signature is for version 1.1.0, not 1.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The signature over the package is valid in every case, so the trusted comment alone decides
    // the outcome.
    auto [updater, update] = update_with(keys_.sign(package, c.trusted_comment), c.require_signed_version);
    const auto downloaded = updater.download(update);
    if (c.error == nullptr) {
      ASSERT_TRUE(downloaded) << downloaded.error();
      EXPECT_EQ(std::string(downloaded->begin(), downloaded->end()), package);
    } else {
      ASSERT_FALSE(downloaded);
      EXPECT_EQ(downloaded.error(), c.error);
    }
  }
  auto [updater, update] = update_with(keys_.sign(package, "version:1.2.0"));
  // No route is set for this path, so the server answers 404, and that status must be reported
  // rather than a signature error over the wrong body.
  update.download_url = *url::parse(server_.address("/download/linux/missing.run"));
  const auto missing = updater.download(update);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Download request failed with status: 404");
}

TEST_F(UpdaterAgainstServer, AManifestOrPackageOverItsLimitIsRefusedAnnouncedLengthsBeforeReading) {
  // A manifest just over the limit, sent with its length or without one, and one that
  // announces far more than it sends.
  const std::string big = R"({"version":"0.1.0","notes":")" + std::string(kMostManifestBytes, 'n') + R"("})";
  // The JSON around the notes takes 30 bytes, so the body is 1048576 + 30 = 1048606 bytes. It is
  // sent with its length, which is enough to refuse it.
  server_.set("/download/linux/latest.json", big, "application/json");
  auto checked = make().check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Release manifest request failed: the response announces more than 1048576 bytes");

  // The same body without a length: the excess can only be noticed by counting while reading,
  // hence the different message.
  server_.set_chunked("/download/linux/latest.json", big);
  checked = make().check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Release manifest request failed: the response is larger than 1048576 bytes");

  // Just within the limit, it is read.
  server_.set_chunked("/download/linux/latest.json",
                      R"({"version":"0.1.0","notes":")" + std::string(kMostManifestBytes - 32, 'n') + R"("})");
  // 1048576 - 32 + 30 = 1048574 bytes, two below the limit.
  EXPECT_TRUE(make().check());

  // Announces 4 GiB but sends at most 1024 bytes before the connection ends, so the refusal must
  // rest on the announced length. The 64-bit type is needed, as the value does not fit in a 32-bit
  // integer.
  server_.set_announced("/download/linux/latest.json", std::uint64_t{4} << 30);
  checked = make().check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Release manifest request failed: the response announces more than 1048576 bytes");

  server_.set_announced("/download/linux/huge.run", kMostPackageBytes + 1);
  const nlohmann::json manifest{
      {"version", "1.2.0"}, {"url", server_.address("/download/linux/huge.run")}, {"signature", "s"}};
  const auto updater = make();
  auto update = updater.update_from_manifest(manifest);
  ASSERT_TRUE(update && *update);
  std::size_t taken = 0;
  // The receiver counts the bytes handed to it and reports success each time, so any failure comes
  // from the updater itself.
  const auto downloaded = updater.download_to(**update, [&](std::span<const std::uint8_t> piece) {
    taken += piece.size();
    return Expected<void, std::string>();
  });
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(),
            "Download failed: the response announces more than " + std::to_string(kMostPackageBytes) + " bytes");
  // Zero shows that the package was refused before any piece reached the receiver.
  EXPECT_EQ(taken, 0U);
}

TEST_F(UpdaterAgainstServer, EveryRedirectOfTheDownloadIsCheckedBeforeItIsFollowed) {
  const std::string package = "#!/bin/sh\necho package\n";
  server_.set("/download/linux/velmo.run", package);
  server_.set("/elsewhere/velmo.run", package);
  // Two hops: the first target lies under /download/linux/ and is allowed, the second does not.
  // Checking only the first redirect would let the download through.
  server_.redirect("/download/linux/first.run", server_.address("/download/linux/second.run"));
  server_.redirect("/download/linux/second.run", server_.address("/elsewhere/velmo.run"));
  server_.redirect("/download/linux/good.run", server_.address("/download/linux/velmo.run"));
  const auto under_download = [](const url::Url& address) {
    return address.pathname().starts_with("/download/linux/");
  };
  const auto updater = make();
  // Returns the outcome together with the bytes received, so a refusal can also be shown to have
  // delivered nothing. The signature is valid for the package, leaving the redirects as the only
  // difference between the two calls.
  const auto download = [&](const std::string& path) {
    const nlohmann::json manifest{
        {"version", "1.2.0"}, {"url", server_.address(path)}, {"signature", keys_.sign(package, "version:1.2.0")}};
    auto update = updater.update_from_manifest(manifest);
    std::string taken;
    auto result = updater.download_to(
        **update,
        [&](std::span<const std::uint8_t> piece) {
          taken.append(piece.begin(), piece.end());
          return Expected<void, std::string>();
        },
        under_download);
    return std::make_pair(std::move(result), taken);
  };

  const auto [refused, nothing] = download("/download/linux/first.run");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Download failed: a redirect led to an address that is not allowed: " +
                                 server_.address("/elsewhere/velmo.run"));
  EXPECT_EQ(nothing, "");
  const auto requests = server_.requests();
  // The error alone would not show when the check took place; the absence of this path from the
  // recorded requests proves that the forbidden address was never asked for.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/elsewhere/velmo.run"), 0);

  const auto [followed, whole] = download("/download/linux/good.run");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(whole, package);
}

TEST_F(UpdaterAgainstServer, AManifestsDownloadAddressLongerThanAnyRealOneIsRefusedBeforeParsing) {
  const auto updater = make();
  const std::string base = server_.address("/download/linux/v.run?pad=");
  // The limit itself is still accepted and one character more is refused. Each length must exceed
  // that of `base`, or the unsigned subtraction below would wrap round.
  for (const std::size_t length : {std::size_t{4096}, kMostDownloadAddressLength, kMostDownloadAddressLength + 1}) {
    SCOPED_TRACE(length);
    const nlohmann::json manifest{
        {"version", "1.2.0"}, {"url", base + std::string(length - base.size(), 'p')}, {"signature", "s"}};
    const auto update = updater.update_from_manifest(manifest);
    if (length <= kMostDownloadAddressLength) {
      ASSERT_TRUE(update) << update.error();
      EXPECT_TRUE(*update);
    } else {
      ASSERT_FALSE(update);
      EXPECT_EQ(update.error(), "the release manifest's download address is too long");
    }
  }
}

TEST_F(UpdaterAgainstServer, TheDevelopmentCertificateVouchesForTheDevelopmentHostOnly) {
  // The same server and certificate (made out to localhost and 127.0.0.1): trusted under
  // the development host's name, not under another name it also carries.
  server_.set("/download/linux/latest.json", R"({"version":"0.1.0"})", "application/json");
  auto trusted = UpdaterBuilder(settings()).http_client_hook(https_only).build();
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->check());

  auto by_address = settings();
  by_address.endpoints = {"https://127.0.0.1:" + server_.host().substr(server_.host().rfind(':') + 1) +
                          "/download/linux/latest.json"};
  auto untrusted = UpdaterBuilder(by_address).http_client_hook(https_only).build();
  ASSERT_TRUE(untrusted);
  const auto refused = untrusted->check();
  ASSERT_FALSE(refused);
  // The error must mention the certificate, so that a mere connection failure does not pass for
  // the expected refusal.
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
}

TEST_F(UpdaterAgainstServer, BuildRefusesSettingsThatCannotWork) {
  const struct {
    const char* name;
    void (*change)(UpdaterSettings&);
  } cases[] = {
      {"no endpoint", [](UpdaterSettings& s) { s.endpoints.clear(); }},
      {"blank key", [](UpdaterSettings& s) { s.pubkey = "  "; }},
      {"key not minisign", [](UpdaterSettings& s) { s.pubkey = "aGVsbG8="; }},
      {"unknown install mode", [](UpdaterSettings& s) { s.install_mode = "silent"; }},
      {"program version not semantic", [](UpdaterSettings& s) { s.current_version = "0.1"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from settings that are known to build, so its one change is the reason for
    // the refusal.
    auto s = settings();
    c.change(s);
    EXPECT_FALSE(UpdaterBuilder(s).build());
  }
}

// No server here: the install runs in a forked child, which is safe only without other threads.
TEST(UpdaterInstall, StartsTheInstallerWithThePassiveArgumentAndExitsWithZero) {
  MinisignKeys keys_;
  ASSERT_TRUE(keys_.ok());
  TempDir installer_dir;
  TempDir marker_dir;
  const auto marker = marker_dir.path() / "ran";
  const std::string installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".part'\nmv '" +
                                marker.string() + ".part' '" + marker.string() + "'\n";
  const nlohmann::json manifest{{"version", "1.2.0"},
                                {"url", "https://localhost/download/linux/velmo-1.2.0.run"},
                                {"signature", keys_.sign(installer, "version:1.2.0")}};
  auto built = UpdaterBuilder({{"https://localhost/download/linux/latest.json"},
                               keys_.pubkey(),
                               true,
                               "passive",
                               "0.1.2",
                               installer_dir.path(),
                               "",
                               "test-installer-"})
                   .build();
  ASSERT_TRUE(built) << built.error();
  const auto& updater = *built;
  auto update = updater.update_from_manifest(manifest);
  ASSERT_TRUE(update && *update);

  EXPECT_EXIT(
      {
        bool cleaned_up = false;
        auto failed = updater.install(**update, bytes_of(installer), [&] { cleaned_up = true; });
        std::fprintf(stderr, "install returned: %s\n", failed ? "" : failed.error().c_str());
        std::exit(cleaned_up ? 3 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Passive, and to open the new version once the process that made the updater has ended.
  EXPECT_EQ(velmo::testing::read_file(marker), "--passive\n--restart-after\n" + std::to_string(getpid()) + "\n");
  // The installer was written under the settings' file prefix.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(installer_dir.path())) {
    written.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(written.size(), 1U);
  EXPECT_TRUE(written[0].starts_with("test-installer-") && written[0].ends_with(".run")) << written[0];

  // A package that fails the check is neither written nor started.
  auto tampered = installer + "\n";
  const auto refused = updater.install(**update, bytes_of(tampered), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the package signature is not valid");
}

}  // namespace
}  // namespace velmo::framework::updater
