// The updater as the Windows build has it, against the test release server (https with the
// development certificate, outside wine) and a key and signatures made by the minisign tool:
// the NSIS entry of a manifest is taken before the plain one, the package is verified, and
// installing writes it out, opens it with the passive mode's arguments and ends the process.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "framework/updater/updater.h"

namespace velmo::framework::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kState = VELMO_TEST_RELEASE_SERVER_STATE;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

std::string https(const std::string& path) {
  const auto state = nlohmann::json::parse(read_file(kState / "server.json"), nullptr, false);
  return "https://127.0.0.1:" + std::to_string(state.is_object() ? state.value("https", 0) : 0) + path;
}

nlohmann::json entry(const std::string& file, const std::string& signature_file) {
  return {{"url", https("/files/" + file)}, {"signature", base64(read_file(kState / signature_file))}};
}

class WindowsUpdater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kState / "files" / "installer.exe")) << "the release server fixture is not running";
    installer_dir_ = fs::path(VELMO_TEST_OUTPUT_DIR) /
                     ("updater-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(installer_dir_);
    fs::create_directories(installer_dir_);
  }

  // An updater whose manifest is `manifest`, served as a file of the test server.
  Updater updater_for(const nlohmann::json& manifest, const std::string& install_mode = "passive") {
    const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".json";
    write_file(kState / "files" / name, manifest.dump());
    UpdaterSettings settings;
    settings.endpoints = {https("/files/" + name)};
    settings.pubkey = base64(read_file(kState / "key.pub"));
    settings.install_mode = install_mode;
    settings.current_version = "0.1.2";
    settings.installer_dir = installer_dir_;
    settings.trusted_certificate_pem = read_file(VELMO_TEST_TLS_CERT);
    auto built = UpdaterBuilder(settings).request_timeout(20s).build();
    if (!built) ADD_FAILURE() << built.error();
    return std::move(*built);
  }

  fs::path installer_dir_;
};

TEST_F(WindowsUpdater, TakesTheNsisEntryBeforeThePlainOne) {
  const auto nsis = entry("installer.exe", "files/installer.exe.minisig");
  const auto plain = entry("package", "package.minisig");
  struct Case {
    const char* what;
    nlohmann::json platforms;
    std::string expected_url;  // empty: no entry for this platform
  };
  const Case cases[] = {
      {"both", {{"windows-x86_64", plain}, {"windows-x86_64-nsis", nsis}}, https("/files/installer.exe")},
      {"the plain one only", {{"windows-x86_64", plain}}, https("/files/package")},
      {"other platforms only", {{"linux-x86_64-run", nsis}, {"linux-x86_64", plain}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto update = updater_for({{"version", "0.2.0"}, {"platforms", c.platforms}}).check();
    if (c.expected_url.empty()) {
      ASSERT_FALSE(update);
      EXPECT_NE(update.error().find("windows-x86_64"), std::string::npos) << update.error();
      continue;
    }
    ASSERT_TRUE(update) << update.error();
    ASSERT_TRUE(update->has_value());
    EXPECT_EQ((*update)->download_url.href(), c.expected_url);
  }
}

TEST_F(WindowsUpdater, DownloadsOnlyAPackageItsSignatureVouchesFor) {
  auto updater =
      updater_for({{"version", "0.2.0"},
                   {"platforms", {{"windows-x86_64-nsis", entry("installer.exe", "files/installer.exe.minisig")}}}});
  const auto update = updater.check();
  ASSERT_TRUE(update && update->has_value());
  const auto package = updater.download(**update);
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(std::string(package->begin(), package->end()), read_file(kState / "files" / "installer.exe"));

  // The same package with another file's signature.
  auto other = **update;
  other.signature = base64(read_file(kState / "package.minisig"));
  EXPECT_FALSE(updater.download(other));
}

// Installing ends the process; it runs in a child (a death test) and the installer it
// started, the argument recorder, leaves its arguments beside itself.
TEST_F(WindowsUpdater, InstallOpensTheInstallerWithThePassiveArgumentsAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto updater =
      updater_for({{"version", "0.2.0"},
                   {"platforms", {{"windows-x86_64-nsis", entry("installer.exe", "files/installer.exe.minisig")}}}});
  const auto update = updater.check();
  ASSERT_TRUE(update && update->has_value());
  const auto package = updater.download(**update);
  ASSERT_TRUE(package) << package.error();
  const fs::path cleaned_up = installer_dir_ / "cleaned-up";
  EXPECT_EXIT(
      {
        const auto installed = updater.install(**update, *package, [&] { write_file(cleaned_up, "yes"); });
        std::fprintf(stderr, "install returned: %s\n", installed ? "nothing" : installed.error().c_str());
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(cleaned_up));

  // The recorder's file appears whole; the wait is bounded so that an installer that never
  // ran fails the test.
  fs::path record;
  for (int i = 0; i < 600 && record.empty(); ++i) {
    for (const auto& file : fs::directory_iterator(installer_dir_)) {
      if (file.path().extension() == ".args") record = file.path();
    }
    if (record.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(record.empty()) << "the installer did not run";
  const auto written = record.parent_path() / record.stem();  // the installer itself
  EXPECT_EQ(written.extension(), ".exe");
  EXPECT_EQ(read_file(written), read_file(kState / "files" / "installer.exe"));
  // The process id the installer waits for is the installing child's, which has ended.
  const std::string arguments = read_file(record);
  const std::string expected_start = "/PASSIVE\n/RESTARTAFTER=";
  ASSERT_TRUE(arguments.starts_with(expected_start)) << arguments;
  const std::string id = arguments.substr(expected_start.size());
  EXPECT_TRUE(id.size() > 1 && id.back() == '\n' && id.find_first_not_of("0123456789") == id.size() - 1) << id;
  EXPECT_NE(id, std::to_string(GetCurrentProcessId()) + "\n");
}

}  // namespace
}  // namespace velmo::framework::updater
