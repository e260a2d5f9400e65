// What sharing is given in tests: a UI thread whose queued jobs the test runs or drops,
// and a share sheet that records what happens to it. It asks its attached providers for the
// data the way the desktop does when a sheet opens.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/share_sheet.h"
#include "fake_platform/queued_ui_thread.h"
#include "share_notes/share_meeting_notes.h"

namespace velmo::share_notes::fakes {

using framework::ShareResult;
using framework::ShareSheetError;

// What one data request was given.
struct SuppliedData {
  std::optional<std::string> title;
  std::optional<std::string> text;
};

class FakeShareSheet final : public framework::ShareSheet, public std::enable_shared_from_this<FakeShareSheet> {
 public:
  framework::NativeWindow window;
  bool refuse_attach = false;
  bool refuse_show = false;
  // Whether showing asks for the data at once (otherwise the test asks).
  bool request_data_on_show = false;
  int shows = 0;
  std::vector<SuppliedData> requests_on_show;

  // Asks every attached provider, as an opening sheet does.
  SuppliedData request_data() {
    std::vector<std::shared_ptr<framework::ShareDataProvider>> attached;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, provider] : providers_) attached.push_back(provider);
    }
    SuppliedData supplied;
    for (auto& provider : attached) {
      if (auto data = (*provider)()) {
        supplied.title = std::move(data->title);
        supplied.text = std::move(data->text);
      }
    }
    return supplied;
  }

  std::size_t attached_count() const {
    std::lock_guard lock(mutex_);
    return providers_.size();
  }
  // "attach 1", "detach 1", ... in call order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  ShareResult<void> detach(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    calls_.push_back("detach " + std::to_string(id));
    if (providers_.erase(id) == 0) return Unexpected(ShareSheetError::not_attached);
    return {};
  }

 private:
  class Attachment final : public framework::ShareAttachment {
   public:
    Attachment(std::weak_ptr<FakeShareSheet> sheet, std::uint64_t id) : sheet_(std::move(sheet)), id_(id) {}

   private:
    ShareResult<void> do_detach() override {
      const auto sheet = sheet_.lock();
      if (!sheet) return Unexpected(ShareSheetError::not_attached);
      return sheet->detach(id_);
    }
    std::weak_ptr<FakeShareSheet> sheet_;
    std::uint64_t id_;
  };

  ShareResult<std::shared_ptr<framework::ShareAttachment>> do_attach(framework::NativeWindow native,
                                                                     framework::ShareDataProvider provider) override {
    if (native.handle != window.handle) return Unexpected(ShareSheetError::invalid_window);
    std::lock_guard lock(mutex_);
    if (refuse_attach) return Unexpected(ShareSheetError::request_failed);
    const std::uint64_t id = ++last_id_;
    providers_.emplace(id, std::make_shared<framework::ShareDataProvider>(std::move(provider)));
    calls_.push_back("attach " + std::to_string(id));
    return std::shared_ptr<framework::ShareAttachment>(std::make_shared<Attachment>(weak_from_this(), id));
  }
  ShareResult<void> do_show(framework::NativeWindow native) override {
    if (refuse_show || native.handle != window.handle) return Unexpected(ShareSheetError::invalid_window);
    ++shows;
    if (request_data_on_show) requests_on_show.push_back(request_data());
    return {};
  }

  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<framework::ShareDataProvider>> providers_;
  std::vector<std::string> calls_;
  std::uint64_t last_id_ = 0;
};

// The UI thread and the share sheet that sharing is given.
struct FakePlatform {
  std::shared_ptr<testing::QueuedUiThread> ui = std::make_shared<testing::QueuedUiThread>();
  std::shared_ptr<FakeShareSheet> sheet = std::make_shared<FakeShareSheet>();
  bool refuse_sheet = false;

  // Runs the queued jobs on the calling thread, which plays the UI thread.
  void run_ui_jobs() { ui->run_pending(); }
  // Destroys the queued jobs unrun, as an event loop that ends does.
  void drop_ui_jobs() { ui->drop_pending(); }
  [[nodiscard]] std::size_t queued_ui_jobs() const { return ui->queued(); }
};

// Sharing on `platform`, with `lifetime` for the notes.
inline NotesSharing notes_sharing(const std::shared_ptr<FakePlatform>& platform, std::chrono::milliseconds lifetime) {
  return NotesSharing(
      platform->ui,
      [platform]() -> ShareResult<std::shared_ptr<framework::ShareSheet>> {
        if (platform->refuse_sheet) return Unexpected(ShareSheetError::unavailable);
        return std::shared_ptr<framework::ShareSheet>(platform->sheet);
      },
      lifetime);
}

}  // namespace velmo::share_notes::fakes
