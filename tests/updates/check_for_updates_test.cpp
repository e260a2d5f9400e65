/*
 * Drives check_for_updates from a click on the menu entry to a staged package, against a local
 * release server with freshly made signing keys. The recording entry and the scripted message
 * boxes write to one shared event log, so a test compares labels, notices and questions in the
 * order they happened. A check runs apart from the caller, so tests wait for the "enabled" event
 * before they look at results. The requests the server saw and the pending file then show how far
 * a check went.
 */
#include "updates/check_for_updates.h"

#include <gtest/gtest.h>

#include "updates/staged_update.h"
#include "updates/updates_test_support.h"

namespace velmo::updates {
namespace {

using velmo::testing::download_path;
using velmo::testing::EventLog;
using velmo::testing::MinisignKeys;
using velmo::testing::RecordingEntry;
using velmo::testing::ReleaseServer;
using velmo::testing::ScriptedBoxes;
using velmo::testing::StderrCapture;
using velmo::testing::TempDir;
using Events = std::vector<std::string>;

const std::string kManifestPath = velmo::testing::download_path("latest.json");
const std::string kPackagePath =
    velmo::testing::download_path(std::string("velmo-1.0.0") + velmo::testing::kInstallerSuffix);

// What one update check from the tray needs: a release server of the test's own, a key
// pair, a data folder, a recording entry and message-box service, a runtime.
struct Rig {
  Rig() {
    // The entry is made before the menu that holds it, so it learns of the menu only here.
    entry_->watch(&menu_);
    app_.updater = {
        {server_.address(kManifestPath)},       keys_.pubkey(), true, "passive", "0.1.2", {}, "", "test-installer-",
        velmo::testing::test_certificate_pem(), "localhost"};
    // The lambda holds its own copy of the path, so it does not depend on the Rig when it is
    // called.
    app_.local_data_dir = [dir = data_dir_.path()]() -> Expected<std::filesystem::path, std::string> {
      return dir / "com.velmo.test";
    };
    app_.message_box = boxes_;
    app_.runtime = &runtime_;
  }
  // Tests have to check this before they publish, since signing needs the keys and the manifest
  // needs the server's address.
  [[nodiscard]] bool ready() const { return keys_.ok() && server_.running(); }

  [[nodiscard]] std::filesystem::path pending() const { return data_dir_.path() / "com.velmo.test/updates/pending"; }

  // The release 1.0.0 with a package signed for it (unless told otherwise).
  void publish(const std::string& package, const std::string& signature, std::string url = {}) {
    // Kept as a member so that a test can compare it with the staged file. JSON escapes the line
    // break in the notes, so the compact dump() is a single line and the first raw LF in a staged
    // file ends the manifest.
    manifest_ =
        nlohmann::json{{"version", "1.0.0"},
                       {"notes", "New things\nand more"},
                       {"platforms",
                        {{velmo::testing::kPlatformKey,
                          {{"url", url.empty() ? server_.address(kPackagePath) : url}, {"signature", signature}}}}}};
    // Sent indented, unlike the compact form the staging test expects, so that test also shows the
    // manifest is written anew and not copied byte for byte.
    server_.set(kManifestPath, manifest_.dump(2), "application/json");
    server_.set(kPackagePath, package);
  }
  void publish_signed() { publish(package_, keys_.sign(package_, "timestamp:1\tversion:1.0.0")); }

  // Clicks the entry and waits until the check has enabled it again.
  Events click_and_wait() {
    // The log keeps the events of earlier clicks, so the wait is for one more "enabled" than there
    // are now. The count is taken before the click, or a quick check could end first and be
    // counted as an old one. After one finished check ended is 1 and the wait is for the second.
    const auto before = log_->events();
    const auto ended = static_cast<std::size_t>(std::count(before.begin(), before.end(), "enabled"));
    check_for_updates(app_, menu_);
    EXPECT_TRUE(log_->wait_for("enabled", ended + 1)) << "the check did not end";
    // Returns the whole log, so after a second click the list begins with the first click's
    // events.
    return log_->events();
  }

  // The events of a check that failed with `error` after asking the updater.
  static Events failed_check(bool offered = false) {
    Events events{"disabled", "label: Checking for updates\u2026"};
    if (offered) {
      events.insert(events.end(),
                    {"question: Velmo 1.0.0 is available. Download it now?", "label: Downloading update\u2026"});
    }
    events.insert(events.end(), {"notice: Velmo couldn't check for or download the update. Try again later.",
                                 "label: Check for updates", "enabled"});
    return events;
  }

  MinisignKeys keys_;
  ReleaseServer server_;
  TempDir data_dir_;
  // Declared before the boxes and the entry, which are built from it, as menu_ is built from
  // entry_. Members are initialised in the order of declaration, so these lines cannot be
  // reordered freely.
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<ScriptedBoxes> boxes_ = std::make_shared<ScriptedBoxes>(log_);
  std::shared_ptr<RecordingEntry> entry_ = std::make_shared<RecordingEntry>(log_, nullptr);
  UpdateMenu menu_{entry_};
  UpdatesApp app_;
  nlohmann::json manifest_;
  // About 200 KB with NUL bytes and line breaks inside, so code that treats the package as text or
  // cuts it at a NUL would fail the comparison with the staged file.
  std::string package_ = "#!/bin/sh\nexit 0\n" + std::string(200000, '\0') + "\ntail";
  // Declared last and so destroyed first, while the menu, the app and the log that its work uses
  // still exist.
  framework::Runtime runtime_{1};
};

class CheckForUpdates : public ::testing::Test, protected Rig {
 protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(ready()) << "minisign -G failed or the server did not start"; }
};

TEST_F(CheckForUpdates, WithUpdatesOffSaysSoAndTouchesNoNetworkOrFile) {
  // A valid release is on offer, so the empty request list below means that the check never asked,
  // not that it found nothing.
  publish_signed();
  // A key of nothing but white space counts as no key, which turns updates off.
  app_.updater.pubkey = " \n ";
  EXPECT_EQ(click_and_wait(), (Events{"disabled", "notice: In-app updates aren't enabled in this build of Velmo.",
                                      "label: Check for updates", "enabled"}));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(data_dir_.path()));
  EXPECT_FALSE(menu_.busy.load());
}

TEST_F(CheckForUpdates, NoNewerVersionSaysTheLatestIsInUse) {
  // The version equals the 0.1.2 the app is set up with, and an equal version is not newer. This
  // manifest also has its url and signature at the top level, with no platforms.
  server_.set(kManifestPath, R"({"version":"0.1.2","url":"https://x/download/linux/a.run","signature":"s"})",
              "application/json");
  EXPECT_EQ(click_and_wait(),
            (Events{"disabled", "label: Checking for updates\u2026",
                    "notice: You're using the latest version of Velmo.", "label: Check for updates", "enabled"}));
}

TEST_F(CheckForUpdates, ADeclinedOfferDownloadsNothing) {
  publish_signed();
  boxes_->answer(false);
  EXPECT_EQ(click_and_wait(),
            (Events{"disabled", "label: Checking for updates\u2026",
                    "question: Velmo 1.0.0 is available. Download it now?", "label: Check for updates", "enabled"}));
  // Only the manifest was fetched: the package is not requested until the user agrees.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{kManifestPath}));
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

TEST_F(CheckForUpdates, AnAcceptedOfferIsDownloadedVerifiedAndStaged) {
  publish_signed();
  boxes_->answer(true);
  EXPECT_EQ(click_and_wait(),
            (Events{"disabled", "label: Checking for updates\u2026",
                    "question: Velmo 1.0.0 is available. Download it now?", "label: Downloading update\u2026",
                    "notice: Quit and reopen Velmo when you're ready to install the update.",
                    "label: Update downloaded", "enabled"}));
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{kManifestPath, kPackagePath}));
  // The manifest as received (sorted, compact), a LF, the package.
  EXPECT_EQ(velmo::testing::read_file(pending()), manifest_.dump() + "\n" + package_);

  // With the update staged, the next click ends at once and asks nobody on the network.
  EXPECT_EQ(
      click_and_wait(),
      (Events{"disabled", "label: Checking for updates\u2026", "question: Velmo 1.0.0 is available. Download it now?",
              "label: Downloading update\u2026",
              "notice: Quit and reopen Velmo when you're ready to install the update.", "label: Update downloaded",
              "enabled", "disabled", "notice: Quit and reopen Velmo when you're ready to install the update.",
              "label: Update downloaded", "enabled"}));
  // Still the two requests of the first click.
  EXPECT_EQ(server_.requests().size(), 2U);
}

TEST_F(CheckForUpdates, AStagedFileOrDirectoryAlreadyThereEndsTheCheckWithoutNetwork) {
  publish_signed();
  std::filesystem::create_directories(pending());  // anything at the path counts
  EXPECT_EQ(click_and_wait(),
            (Events{"disabled", "notice: Quit and reopen Velmo when you're ready to install the update.",
                    "label: Update downloaded", "enabled"}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CheckForUpdates, ASecondClickWhileACheckRunsChangesNothing) {
  app_.updater.pubkey.clear();
  // Holding the box keeps the first check running for as long as the test needs, so the second
  // click is sure to come in the middle of it.
  boxes_->hold(true);
  check_for_updates(app_, menu_);
  // Waits until the check has reached its message box; click_and_wait() would not do here, since
  // the check cannot end while the box is held.
  ASSERT_TRUE(log_->wait_for("notice: In-app updates aren't enabled in this build of Velmo."));
  check_for_updates(app_, menu_);
  EXPECT_TRUE(menu_.busy.load());
  boxes_->hold(false);
  ASSERT_TRUE(log_->wait_for("enabled"));
  // A single "disabled" shows that the second click left no event behind.
  EXPECT_EQ(log_->events(), (Events{"disabled", "notice: In-app updates aren't enabled in this build of Velmo.",
                                    "label: Check for updates", "enabled"}));
  // Once it has ended, a click starts the next check.
  check_for_updates(app_, menu_);
  // Waiting for the second "enabled" also lets this check finish before the fixture is torn down.
  EXPECT_TRUE(log_->wait_for("enabled", 2));
}

TEST_F(CheckForUpdates, EveryFailureWritesTheDiagnosticLineAndShowsTheGenericMessage) {
  // This server and the second key pair are shared by the rows, which capture them by reference,
  // so they must outlive the loop.
  ReleaseServer plain(ReleaseServer::Scheme::http);
  ASSERT_TRUE(plain.running());
  plain.set(kManifestPath, R"({"version":"1.0.0"})", "application/json");
  MinisignKeys other_keys;
  ASSERT_TRUE(other_keys.ok());

  struct Case {
    const char* name;
    // Runs on a fresh Rig after the answer is set to Yes and before the click, so a row changes
    // only what makes it fail.
    std::function<void(Rig&)> arrange;
    std::string diagnostic_start;  // what the line after "Velmo update check: " starts with
    bool offered;                  // the question was shown (and answered Yes)
  };
  // One byte longer than the package that gets signed, so the signature is well formed but does
  // not match.
  const std::string tampered = package_ + "!";
  // A row that fails at the manifest or at the package address has offered false, since the user
  // is not asked until both are accepted; failures of download, staging or signature come after
  // the question. The plain 404 row arranges nothing, because a new server has no manifest to
  // give.
  const Case cases[] = {
      {"http endpoint", [&](Rig& t) { t.app_.updater.endpoints = {plain.address(kManifestPath)}; },
       std::string("Release manifest request failed: ") + velmo::testing::kRefusedSchemeText, false},
      {"https endpoint redirecting to http",
       [&](Rig& t) { t.server_.redirect(kManifestPath, plain.address(kManifestPath)); },
       std::string("Release manifest request failed: ") + velmo::testing::kRefusedSchemeText, false},
      {"manifest 404", [](Rig&) {}, "Release manifest request failed with status: 404", false},
      {"manifest slower than the limit",
       [](Rig& t) {
         // The limit is 300 ms against an answer that takes 30 s, so the limit is what ends the
         // request. The download row further down shortens only its own limit, so its manifest
         // still loads.
         t.app_.limits.check = std::chrono::milliseconds(300);
         t.server_.set_slow(kManifestPath, R"({"version":"0.1.0"})", std::chrono::seconds(30));
       },
       std::string("Release manifest request failed: ") + velmo::testing::kTimedOutText, false},
      {"download address over http",
       [&](Rig& t) { t.publish(t.package_, t.keys_.sign(t.package_, "version:1.0.0"), plain.address(kPackagePath)); },
       "Unexpected Velmo update URL", false},
      {"package redirected off the download path",
       [](Rig& t) {
         // The first address lies under the download path and is accepted, so the offer is shown;
         // only the target of the redirect is outside it, which shows that redirects are checked
         // as well.
         t.server_.set("/elsewhere/velmo-1.0.0.run", t.package_);
         t.server_.redirect(download_path("hop.run"), t.server_.address("/elsewhere/velmo-1.0.0.run"));
         t.publish(t.package_, t.keys_.sign(t.package_, "version:1.0.0"), t.server_.address(download_path("hop.run")));
       },
       "Download failed: a redirect led to an address that is not allowed: ", true},
      {"package 404",
       [](Rig& t) {
         // Nothing is served at this address, but it is under the download path, so the offer is
         // made and the failure comes with the download.
         t.publish(t.package_, t.keys_.sign(t.package_, "version:1.0.0"), t.server_.address(download_path("gone.run")));
       },
       "Download request failed with status: 404", true},
      {"package slower than the download limit",
       [](Rig& t) {
         t.publish_signed();
         t.app_.limits.download = std::chrono::milliseconds(300);
         t.server_.set_slow(kPackagePath, t.package_, std::chrono::seconds(30));
       },
       std::string("Download failed: ") + velmo::testing::kTimedOutText, true},
      {"staging directory that cannot be made",
       [](Rig& t) {
         t.publish_signed();
         // A regular file stands where a parent directory is needed, so creating the directories
         // below it fails.
         velmo::testing::write_file(t.data_dir_.path() / "file", "not a directory");
         t.app_.local_data_dir = [dir = t.data_dir_.path()]() -> Expected<std::filesystem::path, std::string> {
           return dir / "file" / "com.velmo.test";
         };
       },
       "failed to create the staging directory: ", true},
      {"tampered package", [&](Rig& t) { t.publish(tampered, t.keys_.sign(t.package_, "version:1.0.0")); },
       "the package signature is not valid", true},
      {"signature from another key",
       [&](Rig& t) { t.publish(t.package_, other_keys.sign(t.package_, "version:1.0.0")); },
       "the package was signed with another key", true},
      {"trusted comment for another version",
       [](Rig& t) { t.publish(t.package_, t.keys_.sign(t.package_, "timestamp:1\tversion:0.9.0")); },
       "the package signature is for version 0.9.0, not 1.0.0", true},
      {"no version in the trusted comment",
       [](Rig& t) { t.publish(t.package_, t.keys_.sign(t.package_, "timestamp:1\tfile:velmo.run")); },
       "the package signature's trusted comment names no version", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Rig for each row gives an empty log and data folder, so the events compared below
    // belong to this check alone.
    Rig t;
    ASSERT_TRUE(t.ready());
    t.boxes_->answer(true);
    c.arrange(t);
    std::string diagnostics;
    Events events;
    {
      // The text is read while the capture is still in scope, and the block ends the capture
      // before the expectations run.
      StderrCapture capture;
      events = t.click_and_wait();
      diagnostics = capture.text();
    }
    EXPECT_EQ(events, failed_check(c.offered));
    EXPECT_TRUE(diagnostics.starts_with("Velmo update check: " + c.diagnostic_start)) << diagnostics;
    // One line break in all, which the next check places at the end: a failure writes exactly one
    // line.
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
    EXPECT_TRUE(diagnostics.ends_with("\n"));
    EXPECT_FALSE(std::filesystem::exists(t.pending()));
    // The folder may have been created, but it must be empty, so a failed download leaves no
    // partial file under another name either.
    EXPECT_FALSE(std::filesystem::exists(t.pending().parent_path()) &&
                 !std::filesystem::is_empty(t.pending().parent_path()));
    EXPECT_FALSE(t.menu_.busy.load());
  }
  // Checked after all rows: the http endpoint, the redirect to http and the http package address
  // were each refused before a request was sent.
  EXPECT_TRUE(plain.requests().empty()) << "a request reached the plain-http server";
}

}  // namespace
}  // namespace velmo::updates
