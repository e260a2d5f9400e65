// The minisign check of the Windows build against a key and signatures made by the minisign
// tool (release_server.py makes them outside wine, beside the servers it starts).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sodium.h>

#include "framework/updater/minisign.h"

namespace velmo::framework::updater {
namespace {

// A file that cannot be opened gives an empty string, not an error, so callers find out by its
// size or when parsing fails. Binary mode matters on Windows: translated line ends would change
// the bytes that were signed.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMO_TEST_RELEASE_SERVER_STATE) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(const std::string& bytes) {
  // The length from sodium includes the terminating NUL: 3 bytes need 4 characters and the NUL, so
  // 5. The resize below drops it.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

class MinisignToolSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = bytes_of(fixture("package"));
    // A fatal failure here also keeps the test body from running, so no test works with an empty
    // package or an unset key.
    ASSERT_EQ(package_.size(), 100000u) << "the fixture's package is missing";
    auto key = parse_minisign_public_key(base64(fixture("key.pub")));
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
  }

  std::vector<std::uint8_t> package_;
  MinisignPublicKey key_;
};

TEST_F(MinisignToolSignatures, VerifyInBothFormsAndYieldTheTrustedComment) {
  for (const char* name : {"package.minisig", "package.legacy.minisig"}) {
    SCOPED_TRACE(name);
    const auto comment = verify_minisign_signature(key_, base64(fixture(name)), package_);
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "version:0.2.0");
  }
}

TEST_F(MinisignToolSignatures, VerifyWithTheHashComputedInPieces) {
  MinisignHasher hasher;
  const std::span<const std::uint8_t> all(package_);
  // 100000 bytes make 12 pieces of 7777 and a last one of 6676. The minimum keeps that last
  // subspan inside the package.
  for (std::size_t at = 0; at < all.size(); at += 7777)
    hasher.update(all.subspan(at, std::min<std::size_t>(7777, all.size() - at)));
  const auto comment = verify_minisign_signature(key_, base64(fixture("package.minisig")), package_, hasher.finish());
  ASSERT_TRUE(comment) << comment.error();
}

TEST_F(MinisignToolSignatures, RefuseAChangedPackageOrSignature) {
  auto changed_package = package_;
  // Flips only the lowest bit of one byte, so the size stays 100000 and just the content differs.
  changed_package[54321] ^= 0x01;
  std::string signature_text = fixture("package.minisig");
  // The trusted comment is covered by the global signature.
  const auto at = signature_text.find("version:0.2.0");
  ASSERT_NE(at, std::string::npos);
  std::string changed_comment = signature_text;
  // Both texts are 13 characters long, so the rest of the signature file keeps its place and only
  // the comment differs.
  changed_comment.replace(at, 13, "version:9.9.9");
  struct Case {
    const char* what;
    std::string signature;
    // Points at vectors that outlive the table, which saves copying 100000 bytes per case.
    const std::vector<std::uint8_t>* data;
  };
  const Case cases[] = {
      {"one bit of the package", base64(signature_text), &changed_package},
      {"the legacy form over one changed bit", base64(fixture("package.legacy.minisig")), &changed_package},
      {"the trusted comment", base64(changed_comment), &package_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(verify_minisign_signature(key_, c.signature, *c.data));
  }
}

}  // namespace
}  // namespace velmo::framework::updater
