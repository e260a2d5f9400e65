// A share platform for tests: a UI thread whose queued jobs the test runs or drops, and
// a share sheet that records what happens to it. Its manager raises the data request
// the way the desktop does, calling every attached handler with one request.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/share_sheet.h"
#include "share_notes/share_platform.h"

namespace velmo::share_notes::fakes {

using framework::ShareResult;
using framework::ShareSheetError;

// What one data request was given.
struct SuppliedData {
  std::optional<std::string> title;
  std::optional<std::string> text;
};

class FakeDataRequest final : public framework::ShareDataRequest, private framework::ShareDataPackage {
 public:
  std::optional<std::string> title;
  std::optional<std::string> text;
  bool refuse_package = false;

  [[nodiscard]] SuppliedData supplied() const { return {title, text}; }

 private:
  ShareResult<framework::ShareDataPackage*> do_data() override {
    if (refuse_package) return Unexpected(ShareSheetError::request_failed);
    return static_cast<framework::ShareDataPackage*>(this);
  }
  ShareResult<void> do_set_title(std::string value) override {
    title = std::move(value);
    return {};
  }
  ShareResult<void> do_set_text(std::string value) override {
    text = std::move(value);
    return {};
  }
};

class FakeManager final : public framework::ShareSheetManager {
 public:
  // Raises one data request, as an opening sheet does.
  SuppliedData request_data() {
    FakeDataRequest request;
    std::vector<std::shared_ptr<framework::DataRequestedHandler>> attached;
    {
      std::lock_guard lock(mutex_);
      for (auto& [token, handler] : handlers_) attached.push_back(handler);
    }
    for (auto& handler : attached) (void)(*handler)(this, request);
    return request.supplied();
  }

  std::size_t attached_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
  }
  // "add 1", "remove 1", ... in call order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  bool refuse_add = false;

 private:
  ShareResult<framework::ShareRegistrationToken> do_add_data_requested(
      framework::DataRequestedHandler handler) override {
    std::lock_guard lock(mutex_);
    if (refuse_add) return Unexpected(ShareSheetError::request_failed);
    const framework::ShareRegistrationToken token{++last_token_};
    handlers_.emplace(token.value, std::make_shared<framework::DataRequestedHandler>(std::move(handler)));
    calls_.push_back("add " + std::to_string(token.value));
    return token;
  }
  ShareResult<void> do_remove_data_requested(framework::ShareRegistrationToken token) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("remove " + std::to_string(token.value));
    if (handlers_.erase(token.value) == 0) return Unexpected(ShareSheetError::unknown_token);
    return {};
  }

  mutable std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<framework::DataRequestedHandler>> handlers_;
  std::vector<std::string> calls_;
  std::int64_t last_token_ = 0;
};

class FakeInterop final : public framework::ShareSheetInterop {
 public:
  std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
  framework::NativeWindow window;
  bool refuse_manager = false;
  bool refuse_show = false;
  // Whether showing raises the data request at once (otherwise the test raises it).
  bool request_data_on_show = false;
  int shows = 0;
  std::vector<SuppliedData> requests_on_show;

 private:
  ShareResult<std::shared_ptr<framework::ShareSheetManager>> do_get_for_window(
      framework::NativeWindow native) override {
    if (refuse_manager || native.handle != window.handle) return Unexpected(ShareSheetError::invalid_window);
    return std::shared_ptr<framework::ShareSheetManager>(manager);
  }
  ShareResult<void> do_show_share_ui_for_window(framework::NativeWindow native) override {
    if (refuse_show || native.handle != window.handle) return Unexpected(ShareSheetError::invalid_window);
    ++shows;
    if (request_data_on_show) requests_on_show.push_back(manager->request_data());
    return {};
  }
};

class FakePlatform final : public SharePlatform {
 public:
  std::shared_ptr<FakeInterop> interop = std::make_shared<FakeInterop>();
  bool refuse_interop = false;
  bool refuse_posting = false;

  // Runs the queued jobs on the calling thread, which plays the UI thread.
  void run_ui_jobs() {
    for (;;) {
      Job job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  // Destroys the queued jobs unrun, as an event loop that ends does.
  void drop_ui_jobs() {
    std::deque<Job> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }
  std::size_t queued_ui_jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

 private:
  bool post_to_ui_thread(Job job) override {
    if (refuse_posting) return false;
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    return true;
  }
  ShareResult<std::shared_ptr<framework::ShareSheetInterop>> share_sheet_interop() override {
    if (refuse_interop) return Unexpected(ShareSheetError::unavailable);
    return std::shared_ptr<framework::ShareSheetInterop>(interop);
  }

  mutable std::mutex mutex_;
  std::deque<Job> jobs_;
};

}  // namespace velmo::share_notes::fakes
