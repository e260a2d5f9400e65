#include "updates/staged_update.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>  // before windows.h, for the release control
#include <windows.h>

#include "support/win32/programs.h"
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "updates/updates_test_support.h"

namespace velmo::updates {
namespace {

using velmo::testing::bytes_of;
using velmo::testing::download_path;
using velmo::testing::EventLog;
using velmo::testing::MinisignKeys;
using velmo::testing::read_file;
using velmo::testing::ScriptedBoxes;
using velmo::testing::StderrCapture;
using velmo::testing::TempDir;
using velmo::testing::write_file;

std::vector<std::string> entries_of(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StageUpdate : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "data/updates/pending";
  nlohmann::json old_manifest_ = {{"version", "0.9.0"}};
  std::string old_file_ = R"({"version":"0.9.0"})"
                          "\nold package";

  void stage_old() {
    ASSERT_TRUE(stage_update(path_, old_manifest_, bytes_of("old package")));
    ASSERT_EQ(read_file(path_), old_file_);
  }
};

TEST_F(StageUpdate, WritesCompactSortedJsonThenLfThenThePackage) {
  const auto manifest = nlohmann::json::parse(R"({
      "version": "1.0.0",
      "platforms": {"linux-x86_64": {"url": "https://h/download/linux/v.run", "signature": "c2ln"}},
      "notes": "Line one\nline two \u00e9",
      "pub_date": "2026-01-01T00:00:00Z",
      "b": [1, 2.5, true, null], "a": {}
  })");
  const std::string package("\n\0package\nbytes\n", 17);
  ASSERT_TRUE(stage_update(path_, manifest, bytes_of(package)));
  EXPECT_EQ(read_file(path_),
            "{\"a\":{},\"b\":[1,2.5,true,null],\"notes\":\"Line one\\nline two \xC3\xA9\","
            "\"platforms\":{\"linux-x86_64\":{\"signature\":\"c2ln\",\"url\":\"https://h/download/linux/v.run\"}},"
            "\"pub_date\":\"2026-01-01T00:00:00Z\",\"version\":\"1.0.0\"}\n" +
                package);
  EXPECT_EQ(entries_of(path_.parent_path()), (std::vector<std::string>{"pending"}));
}

TEST_F(StageUpdate, ReplacesAnEarlierFileInOneStep) {
  stage_old();
  // A reader that opened the earlier file keeps reading it whole: the new file is a
  // different file renamed into place, never the old one rewritten.
#ifdef _WIN32
  // Windows renames nothing over a file that is open: the replacing fails, and leaves the
  // earlier file whole and no temporary file; once the reader is gone it succeeds.
  {
    std::ifstream reader(path_, std::ios::binary);
    const auto held = stage_update(path_, {{"version", "1.0.0"}}, bytes_of("new package"));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().starts_with("failed to persist temporary file: ")) << held.error();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), old_file_);
    EXPECT_EQ(entries_of(path_.parent_path()), (std::vector<std::string>{"pending"}));
  }
  ASSERT_TRUE(stage_update(path_, {{"version", "1.0.0"}}, bytes_of("new package")));
#else
  std::ifstream reader(path_, std::ios::binary);
  ASSERT_TRUE(stage_update(path_, {{"version", "1.0.0"}}, bytes_of("new package")));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), old_file_);
#endif
  EXPECT_EQ(read_file(path_), R"({"version":"1.0.0"})"
                              "\nnew package");
  EXPECT_EQ(entries_of(path_.parent_path()), (std::vector<std::string>{"pending"}));
}

TEST_F(StageUpdate, AFailedWriteLeavesNoTemporaryFileAndTheEarlierFileIntact) {
#ifdef _WIN32
  GTEST_SKIP() << "the full disk is a file-size limit (setrlimit), which Windows does not have";
#else
  stage_old();
  // A disk that fills up: the file-size limit makes writes beyond 64 KiB fail, also for
  // root. Run in a child so the limit stays there.
  const auto stage_on_a_full_disk = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto staged = stage_update(path_, {{"version", "1.0.0"}}, std::vector<std::uint8_t>(1 << 20, 'x'));
    std::fprintf(stderr, "%s\n", staged ? "staged" : staged.error().c_str());
    std::exit(staged ? 1 : 0);
  };
  EXPECT_EXIT(stage_on_a_full_disk(), ::testing::ExitedWithCode(0),
              "failed to write the staged update: File too large");
  EXPECT_EQ(entries_of(path_.parent_path()), (std::vector<std::string>{"pending"}));
  EXPECT_EQ(read_file(path_), old_file_);
#endif
}

TEST_F(StageUpdate, AStagingDirectoryThatCannotBeMadeFailsBeforeAnyFile) {
  // Its parent is a file.
  const auto blocked = dir_.path() / "file";
  write_file(blocked, "x");
  const auto failed = stage_update(blocked / "updates/pending", {{"version", "1.0.0"}}, bytes_of("p"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("failed to create the staging directory: ")) << failed.error();
}

#ifdef _WIN32
// The writer is this test program started again, told by its environment to stage the big
// file; it is ended with TerminateProcess as soon as its temporary file shows up.
constexpr const wchar_t* kStagingChild = L"VELMO_TEST_STAGING_CHILD";
constexpr unsigned kKilled = 99;

// Starts this program as the writer of `path`; the process, or an empty handle.
velmo::win32::UniqueHandle start_staging_child(const std::filesystem::path& path) {
  SetEnvironmentVariableW(kStagingChild, path.c_str());
  auto started =
      velmo::testing::start_program(L"\"" + velmo::testing::this_program() +
                                    L"\" --gtest_filter=StageUpdate.AProcessKilledWhileStagingLeavesAWholeFile");
  SetEnvironmentVariableW(kStagingChild, nullptr);
  return started;
}
#endif

TEST_F(StageUpdate, AProcessKilledWhileStagingLeavesAWholeFile) {
  const std::string big(64 << 20, 'n');
  const std::string new_file = R"({"version":"1.0.0"})"
                               "\n" +
                               big;
#ifdef _WIN32
  if (const wchar_t* child_path = _wgetenv(kStagingChild)) {
    const auto staged = stage_update(child_path, {{"version", "1.0.0"}}, bytes_of(big));
    std::_Exit(staged ? 0 : 1);
  }
#endif
  // A loaded machine may let the child finish before the kill; try again then.
  bool killed_while_writing = false;
  for (int attempt = 0; attempt < 5 && !killed_while_writing; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    stage_old();
#ifdef _WIN32
    const auto child = start_staging_child(path_);
    ASSERT_TRUE(child);
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto staged = stage_update(path_, {{"version", "1.0.0"}}, bytes_of(big));
      ::_exit(staged ? 0 : 1);
    }
#endif
    // Kill it as soon as its temporary file shows up.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      for (const auto& name : entries_of(path_.parent_path())) seen = seen || name.starts_with(".tmp");
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
#ifdef _WIN32
    TerminateProcess(child.get(), kKilled);
    ASSERT_EQ(WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(child.get(), &status);
    killed_while_writing = seen && status == kKilled;
#else
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    killed_while_writing = seen && WIFSIGNALED(status);
#endif

    // Whatever the moment, the staged file is the earlier one or the new one, whole.
    const auto file = read_file(path_);
    EXPECT_TRUE(file == old_file_ || file == new_file) << "a torn staged file of " << file.size() << " bytes";
    const auto contents = read_staged_update(bytes_of(file));
    ASSERT_TRUE(contents) << contents.error();
    EXPECT_TRUE(contents->manifest.is_object());
    // A killed writer cannot remove its temporary file; clear it for the next attempt.
    for (const auto& name : entries_of(path_.parent_path())) {
      if (name != "pending") std::filesystem::remove(path_.parent_path() / name);
    }
  }
  EXPECT_TRUE(killed_while_writing) << "the child was never caught while writing";
}

// The install at start-up.
class InstallStagedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.ok());
    app_.updater = {{"https://localhost:48444" + download_path("latest.json")},
                    keys_.pubkey(),
                    true,
                    "passive",
                    "0.1.2",
                    {},
                    "",
                    "velmo-installer-",
                    velmo::testing::test_certificate_pem()};
    app_.local_data_dir = [dir = dir_.path()]() -> Expected<std::filesystem::path, std::string> { return dir; };
    app_.message_box = boxes_;
    std::filesystem::create_directories(pending_.parent_path());
  }

  [[nodiscard]] std::string release(const std::string& version, const std::string& package,
                                    const std::string& signed_version) const {
    const nlohmann::json manifest{{"version", version},
                                  {"platforms",
                                   {{velmo::testing::kInstallerPlatformKey,
                                     {{"url", "https://localhost:48444" + download_path("velmo.run")},
                                      {"signature", keys_.sign(package, "version:" + signed_version)}}}}}};
    return manifest.dump() + "\n" + package;
  }

  // Runs the install with standard error captured; what it wrote there.
  std::string install() {
    StderrCapture capture;
    install_staged_update(app_);
    return capture.text();
  }

  MinisignKeys keys_;
  TempDir dir_;
  std::filesystem::path pending_ = dir_.path() / "updates/pending";
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<ScriptedBoxes> boxes_ = std::make_shared<ScriptedBoxes>(log_);
  UpdatesApp app_;
};

TEST_F(InstallStagedUpdate, ReportsAndDeletesWhatCannotBeInstalled) {
  const std::string package = "#!/bin/sh\nexit 0\n";
  const struct {
    const char* name;
    std::string file;
    const char* diagnostic;  // nullptr: deleted silently
  } cases[] = {
      {"empty file", "", "Missing staged update manifest"},
      {"no LF", R"({"version":"1.0.0"})", "Missing staged update manifest"},
      {"manifest and LF only",
       R"({"version":"1.0.0"})"
       "\n",
       "Missing staged update package"},
      {"not JSON", "{\"version\":\n" + package, "the staged update manifest is not JSON"},
      {"two JSON values", "{} {}\n" + package, "the staged update manifest is not JSON"},
      {"a NUL byte after the manifest", std::string("{}\0{}\n", 6) + package, "the staged update manifest is not JSON"},
      {"manifest without a package entry",
       R"({"version":"1.0.0"})"
       "\n" +
           package,
       "the release manifest has no download address"},
      {"package failing verification", release("1.0.0", package, "1.0.0") + "tampered",
       "the package signature is not valid"},
      {"signed for another version", release("1.0.0", package, "0.9.0"),
       "the package signature is for version 0.9.0, not 1.0.0"},
      {"the running version", release("0.1.2", package, "0.1.2"), nullptr},
      {"an older release", release("0.1.0", package, "0.1.0"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto events_before = log_->events().size();
    write_file(pending_, c.file);
    const auto diagnostics = install();
    EXPECT_FALSE(std::filesystem::exists(pending_));
    const auto events = log_->events();
    const std::vector<std::string> shown(events.begin() + static_cast<std::ptrdiff_t>(events_before), events.end());
    if (c.diagnostic == nullptr) {
      EXPECT_EQ(diagnostics, "");
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_EQ(diagnostics, std::string("Velmo staged update: ") + c.diagnostic + "\n");
      EXPECT_EQ(shown, (std::vector<std::string>{"notice: The downloaded update couldn't be installed. Velmo will "
                                                 "open as usual. Check for updates to try again."}));
    }
  }
}

TEST_F(InstallStagedUpdate, NothingStagedOrUpdatesOffOrUnreadableMeansNoChange) {
  EXPECT_EQ(install(), "");  // no file
  EXPECT_TRUE(log_->events().empty());

  write_file(pending_, "garbage");
  app_.updater.pubkey = "\t ";
  EXPECT_EQ(install(), "");
  EXPECT_EQ(read_file(pending_), "garbage");  // neither read nor deleted
  EXPECT_TRUE(log_->events().empty());

  // Something that opens but cannot be read stays for the next start.
  app_.updater.pubkey = keys_.pubkey();
  std::filesystem::remove(pending_);
  std::filesystem::create_directory(pending_);
  const auto diagnostics = install();
  EXPECT_TRUE(diagnostics.starts_with("Velmo staged update: failed to read the staged update: ")) << diagnostics;
  EXPECT_TRUE(std::filesystem::is_directory(pending_));
  EXPECT_EQ(log_->events().size(), 1U);
}

TEST_F(InstallStagedUpdate, WhatIsNotAPlainFileOfBoundedSizeIsReportedWithoutWaitingAndLeftInPlace) {
  const auto elsewhere = dir_.path() / "elsewhere";
  write_file(elsewhere, "not a staged update");
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
  // A FIFO and a symbolic link are POSIX's; on Windows the size limit is what is left.
#ifndef _WIN32
      // Opening a FIFO for reading waits for a writer, for ever at start-up.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(pending_.c_str(), 0600), 0); }},
      {"a link", [&] { std::filesystem::create_symlink(elsewhere, pending_); }},
#endif
      {"larger than any staged update",
       [&] {
         write_file(pending_, "");
         std::filesystem::resize_file(pending_, kMostStagedUpdateBytes + 1);  // sparse: no disk used
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pending_);
    c.make();
    const auto events_before = log_->events().size();
    const auto diagnostics = install();
    EXPECT_TRUE(diagnostics.starts_with("Velmo staged update: failed to read the staged update: ")) << diagnostics;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(pending_)));
    EXPECT_EQ(log_->events().size(), events_before + 1);
  }
  EXPECT_EQ(read_file(elsewhere), "not a staged update");
}

TEST_F(InstallStagedUpdate, RemovesTheInstallersThatEarlierStartsWrote) {
  const auto updates = pending_.parent_path();
  const std::string suffix = velmo::testing::kInstallerSuffix;
  std::vector<std::string> written{"velmo-installer-k3x9q0za", "velmo-installer-00000000"};
  std::vector<std::string> kept{"notes.txt", "velmo-installer-k3x9q0za.sh", "velmo-installer-short" + suffix};
#ifndef _WIN32
  // On Windows's file systems this name is the first one's.
  kept.push_back("velmo-installer-K3X9Q0ZA" + suffix);
#endif
  for (auto& name : written) name += suffix;
  for (const auto& name : written) write_file(updates / name, "x");
  for (const auto& name : kept) write_file(updates / name, "x");
  EXPECT_EQ(install(), "");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(entries_of(updates), kept);
}

#ifdef _WIN32
// The death test's child runs the test again from its start, so the data folder is one that
// both know, in the build tree. The installer is a real program that leaves the arguments
// it was opened with beside itself.
TEST_F(InstallStagedUpdate, AGoodOneRunsTheInstallerAndEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto data = std::filesystem::path(VELMO_TEST_OUTPUT_DIR) / "install-staged-update";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "updates");
  app_.local_data_dir = [data]() -> Expected<std::filesystem::path, std::string> { return data; };
  write_file(data / "updates/pending", release("1.0.0", read_file(VELMO_TEST_ARGUMENT_RECORDER), "1.0.0"));
  EXPECT_EXIT(
      {
        install_staged_update(app_);
        std::exit(5);  // reached only when the install returned
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> recorded;
  for (int i = 0; i < 600 && recorded.empty(); ++i) {
    for (const auto& name : entries_of(data / "updates")) {
      if (name.ends_with(".exe.args")) recorded.push_back(read_file(data / "updates" / name));
    }
    if (recorded.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(recorded.size(), 1U);
  EXPECT_TRUE(recorded[0].starts_with("/PASSIVE\n/RESTARTAFTER=")) << recorded[0];
  EXPECT_FALSE(std::filesystem::exists(data / "updates/pending"));
}
#else
TEST_F(InstallStagedUpdate, AGoodOneRunsTheInstallerAndEndsTheProcessWithZero) {
  TempDir marker_dir;
  const auto marker = marker_dir.path() / "ran";
  const std::string installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".part'\nmv '" +
                                marker.string() + ".part' '" + marker.string() + "'\n";
  write_file(pending_, release("1.0.0", installer, "1.0.0"));
  // The announcement is made in the ending child, after the installer has started.
  app_.announce_install = [](std::string_view caption, std::string_view text) {
    std::fprintf(stderr, "announced [%.*s] [%.*s]\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
  };
  EXPECT_EXIT(
      {
        install_staged_update(app_);
        std::exit(5);  // reached only when the install returned
      },
      ::testing::ExitedWithCode(0),
      "announced \\[Velmo updates\\] \\[Velmo is installing the update and will open again when it's done.\\]");
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Passive, and told to open the new version once the ending process (the death test's
  // child, whose id this process does not learn) is gone.
  const std::string arguments = read_file(marker);
  const std::string expected_start = "--passive\n--restart-after\n";
  ASSERT_TRUE(arguments.starts_with(expected_start)) << arguments;
  const std::string pid = arguments.substr(expected_start.size());
  EXPECT_FALSE(pid.empty() || pid.back() != '\n' || pid.find_first_not_of("0123456789\n") != std::string::npos) << pid;
  EXPECT_NE(pid, std::to_string(getpid()) + "\n");
  EXPECT_FALSE(std::filesystem::exists(pending_));
}

#endif

}  // namespace
}  // namespace velmo::updates
