// Test support for the updates subsystem: a message-box service and an update entry that
// record what they are asked into one ordered log (the box answers as the test says), a
// capture of standard error, and what the platform's release manifests and messages name.
#pragma once

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include "framework/updater/win32/release_control.h"
#else
#include "framework/updater/release_test_support.h"
#endif
#include "updates/download_address.h"
#include "updates/update_menu.h"
#include "updates/update_messages.h"

namespace velmo::testing {

// A path under the download folder of this build's platform ("/download/linux/NAME").
inline std::string download_path(std::string_view name) {
  return std::string(updates::kDownloadPathPrefix) + std::string(name);
}

#ifdef _WIN32
inline constexpr const char* kPlatformKey = "windows-x86_64";
inline constexpr const char* kInstallerPlatformKey = "windows-x86_64-nsis";
inline constexpr const char* kInstallerSuffix = ".exe";
// How the HTTP client words a refused scheme and a transfer over its time limit.
inline constexpr const char* kRefusedSchemeText = "Protocol \"http\" not supported or disabled";
inline constexpr const char* kTimedOutText = "Operation timed out after ";
#else
inline constexpr const char* kPlatformKey = "linux-x86_64";
inline constexpr const char* kInstallerPlatformKey = "linux-x86_64-run";
inline constexpr const char* kInstallerSuffix = ".run";
inline constexpr const char* kRefusedSchemeText = "Unsupported protocol";
inline constexpr const char* kTimedOutText = "Timeout was reached";
#endif

class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  [[nodiscard]] std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `event` has been logged `count` times; false after a generous time-out.
  bool wait_for(const std::string& event, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event)) >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class RecordingEntry final : public updates::MenuEntryPort {
 public:
  RecordingEntry(std::shared_ptr<EventLog> log, const updates::UpdateMenu* menu) : log_(std::move(log)), menu_(menu) {}
  void set_text(std::string text) override { log_->add("label: " + text); }
  void set_enabled(bool enabled) override {
    if (enabled && menu_ != nullptr && menu_->busy.load()) log_->add("enabled while busy");
    log_->add(enabled ? "enabled" : "disabled");
  }
  void watch(const updates::UpdateMenu* menu) { menu_ = menu; }

 private:
  std::shared_ptr<EventLog> log_;
  const updates::UpdateMenu* menu_;
};

// Answers questions with `answer`; a box may be held open until the test releases it.
class ScriptedBoxes final : public updates::MessageBoxPort {
 public:
  explicit ScriptedBoxes(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  framework::MessageBoxAnswer show(std::string_view caption, std::string_view text,
                                   framework::MessageBoxButtons buttons) override {
    const bool question = buttons == framework::MessageBoxButtons::yes_no;
    log_->add(std::string(question ? "question: " : "notice: ") + std::string(text));
    if (caption != "Velmo updates") log_->add("caption: " + std::string(caption));
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !hold_; });
    if (!question) return framework::MessageBoxAnswer::ok;
    return answer_yes_ ? framework::MessageBoxAnswer::yes : framework::MessageBoxAnswer::no;
  }
  void answer(bool yes) {
    std::lock_guard lock(mutex_);
    answer_yes_ = yes;
  }
  void hold(bool hold) {
    {
      std::lock_guard lock(mutex_);
      hold_ = hold;
    }
    released_.notify_all();
  }

 private:
  std::shared_ptr<EventLog> log_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool answer_yes_ = false;
  bool hold_ = false;
};

// Sends what is written to standard error into a file while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = ::dup(kStderr);
#ifdef _WIN32
    const int file = ::_wopen(path().c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int file = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
    ::dup2(file, kStderr);
    ::close(file);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  [[nodiscard]] std::string text() const {
    std::fflush(stderr);
    return read_file(path());
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, kStderr);
    ::close(saved_);
    saved_ = -1;
  }
  [[nodiscard]] std::filesystem::path path() const { return dir_.path() / "stderr"; }

  static constexpr int kStderr = 2;

  TempDir dir_;
  int saved_ = -1;
};

}  // namespace velmo::testing
