#include "updates/download_address.h"

#include <gtest/gtest.h>

namespace velmo::updates {
namespace {

TEST(DownloadAddress, OnlyHttpsOnTheDownloadHostUnderTheLinuxPrefixPasses) {
  const struct {
    const char* download_host;
    const char* address;
    bool allowed;
  } cases[] = {
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux/velmo-1.0.0.run", true},
      {"downloads.velmo.example", "HTTPS://DOWNLOADS.Velmo.Example/download/linux/v.run", true},
      {"downloads.velmo.example", "https://downloads.velmo.example:443/download/linux/v.run", true},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux/", true},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux/v.run?x=1#top", true},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux/a/../v.run", true},
      {"downloads.velmo.example", "http://downloads.velmo.example/download/linux/v.run", false},
      {"downloads.velmo.example", "https://cdn.downloads.velmo.example/download/linux/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example./download/linux/v.run", false},
      {"downloads.velmo.example", "https://velmo.example/download/linux/v.run", false},
      {"downloads.velmo.example", "https://93.184.216.34/download/linux/v.run", false},
      {"downloads.velmo.example", "https://[::1]/download/linux/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example:8443/download/linux/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example:80/download/linux/v.run", false},
      {"downloads.velmo.example", "https://user@downloads.velmo.example/download/linux/v.run", false},
      {"downloads.velmo.example", "https://:secret@downloads.velmo.example/download/linux/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/mac/v.dmg", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/windows/v.exe", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linuxx/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/Download/linux/v.run", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux/../windows/v.exe", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/download/linux/%2e%2e/windows/v.exe", false},
      {"downloads.velmo.example", "https://downloads.velmo.example/x/download/linux/v.run", false},
      // An endpoint with an explicit port: exactly that port must remain.
      {"localhost:48444", "https://localhost:48444/download/linux/v.run", true},
      {"localhost:48444", "https://LOCALHOST:48444/download/linux/v.run", true},
      {"localhost:48444", "https://localhost/download/linux/v.run", false},
      {"localhost:48444", "https://localhost:443/download/linux/v.run", false},
      {"localhost:48444", "https://localhost:48445/download/linux/v.run", false},
      {"localhost:48444", "https://127.0.0.1:48444/download/linux/v.run", false},
      {"localhost:48444", "http://localhost:48444/download/linux/v.run", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " on " + c.download_host);
    const auto address = url::parse(c.address);
    ASSERT_TRUE(address);
    EXPECT_EQ(download_address_allowed(*address, c.download_host), c.allowed);
  }
}

TEST(DownloadAddress, TheDownloadHostIsTheEndpointsHostAndPort) {
  EXPECT_EQ(download_host_of("https://downloads.velmo.example/download/linux/latest.json"), "downloads.velmo.example");
  EXPECT_EQ(download_host_of("https://Downloads.Velmo.Example:443/download/linux/latest.json"),
            "downloads.velmo.example");
  EXPECT_EQ(download_host_of("https://localhost:48444/download/linux/latest.json"), "localhost:48444");
  EXPECT_EQ(download_host_of("not a url"), std::nullopt);
  EXPECT_EQ(download_host_of("mailto:someone@velmo.example"), std::nullopt);
}

}  // namespace
}  // namespace velmo::updates
