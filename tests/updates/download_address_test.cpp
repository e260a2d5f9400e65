/*
 * Checks the rule that decides where an update may be downloaded from, in two halves. One test
 * pairs a download host with an address and expects a yes or no; the other expects that host, with
 * its port where needed, to be derived from an endpoint's address. The addresses are written with
 * placeholders, which are filled in for the platform being built before parsing, so one table
 * serves both platforms.
 */
#include "updates/download_address.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velmo::updates {
namespace {

// `text` with {os} as this build's download folder ("linux" or "windows") and {other} as
// the other platform's.
std::string on_this_platform(std::string text) {
  // The 10 skips "/download/" and the 11 also drops the closing slash: "/download/linux/" has 16
  // characters, so 5 are taken, giving "linux". A prefix of another shape would break these
  // offsets.
  const std::string os(kDownloadPathPrefix.substr(10, kDownloadPathPrefix.size() - 11));  // "/download/" .. "/"
  const std::string other = os == "linux" ? "windows" : "linux";
  for (const auto& [token, value] : {std::pair<std::string, std::string>{"{os}", os}, {"{other}", other}}) {
    // Each search starts again from the front, which ends only because neither folder name
    // contains a token. On Linux "{os}/../{other}" becomes "linux/../windows".
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token)) {
      text.replace(at, token.size(), value);
    }
  }
  return text;
}

TEST(DownloadAddress, OnlyHttpsOnTheDownloadHostUnderThePlatformsPrefixPasses) {
  // Dot segments count by where they lead: "{os}/a/../v.run" stays under the prefix and passes,
  // while "{os}/../{other}/v.exe" leaves it and is refused, also when the dots are written as %2e.
  const struct {
    // A host without a port stands for the https default, so ":443" in the address passes and
    // ":8443" does not.
    const char* download_host;
    const char* address;
    bool allowed;
  } cases[] = {
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}/velmo-1.0.0.run", true},
      {"downloads.velmo.example", "HTTPS://DOWNLOADS.Velmo.Example/download/{os}/v.run", true},
      {"downloads.velmo.example", "https://downloads.velmo.example:443/download/{os}/v.run", true},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}/", true},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}/v.run?x=1#top", true},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}/a/../v.run", true},
      {"downloads.velmo.example", "http://downloads.velmo.example/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://cdn.downloads.velmo.example/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example./download/{os}/v.run", false},
      {"downloads.velmo.example", "https://velmo.example/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://93.184.216.34/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://[::1]/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example:8443/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example:80/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://user@downloads.velmo.example/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://:secret@downloads.velmo.example/download/{os}/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/mac/v.dmg", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{other}/v.exe", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}x/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/Download/{os}/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}/../{other}/v.exe", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/{os}/%2e%2e/{other}/v.exe", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/x/download/{os}/v.run", false},
      // An endpoint with an explicit port: exactly that port must remain.
      {"localhost:48444", "https://localhost:48444/download/{os}/v.run", true},
      {"localhost:48444", "https://LOCALHOST:48444/download/{os}/v.run", true},
      {"localhost:48444", "https://localhost/download/{os}/v.run", false},
      {"localhost:48444", "https://localhost:443/download/{os}/v.run", false},
      {"localhost:48444", "https://localhost:48445/download/{os}/v.run", false},
      {"localhost:48444", "https://127.0.0.1:48444/download/{os}/v.run", false},
      {"localhost:48444", "http://localhost:48444/download/{os}/v.run", false},
  };
  for (const auto& c : cases) {
    const std::string address_text = on_this_platform(c.address);
    SCOPED_TRACE(address_text + " on " + c.download_host);
    const auto address = url::parse(address_text);
    // Refused addresses must parse too, so that a false result comes from the check under test and
    // not from the parser. A failure here ends the whole test, since the next line dereferences
    // the result.
    ASSERT_TRUE(address);
    EXPECT_EQ(download_address_allowed(*address, c.download_host), c.allowed);
  }
}

TEST(DownloadAddress, TheDownloadHostIsTheEndpointsHostAndPort) {
  EXPECT_EQ(download_host_of("https://downloads.velmo.example/download/linux/latest.json"), "downloads.velmo.example");
  // Letter case and the default port are normalised away, so equal hosts compare equal as text.
  EXPECT_EQ(download_host_of("https://Downloads.Velmo.Example:443/download/linux/latest.json"),
            "downloads.velmo.example");
  // A port other than 443 is kept, in the form the table above uses for its localhost rows.
  EXPECT_EQ(download_host_of("https://localhost:48444/download/linux/latest.json"), "localhost:48444");
  EXPECT_EQ(download_host_of("not a url"), std::nullopt);
  // This is a well-formed address but has no host; the part after the @ must not be taken for one.
  EXPECT_EQ(download_host_of("mailto:someone@velmo.example"), std::nullopt);
}

}  // namespace
}  // namespace velmo::updates
