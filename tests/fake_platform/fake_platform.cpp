#include "fake_platform/fake_platform.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "audio/system_capture.h"
#include "framework/default_browser.h"
#include "framework/menu_item_state.h"
#include "framework/notification.h"
#include "framework/paths.h"
#include "framework/platform.h"
#include "framework/process_arguments.h"
#include "framework/share_sheet.h"
#include "framework/single_instance.h"

namespace velmo::testing::fake_platform {

namespace {

struct TrayState;

// What the fakes record, for the tests to read; one lock for all of it.
struct Recorded {
  std::mutex mutex;
  // Shared with the FakeWindow that writes to it: requests made after creation show up here, and
  // the record is still readable once the window is gone.
  std::vector<std::shared_ptr<FakeWindowRecord>> windows;
  // Weak, because the FakeTrayIcon holds the lasting reference: destroying the icon is enough to
  // make tray() answer nothing, with no step to unregister it.
  std::weak_ptr<TrayState> tray;
  std::vector<MessageBoxRecord> message_boxes;
  std::deque<framework::MessageBoxAnswer> answers;
  std::vector<std::string> opened;
  bool browser_available = false;
  std::vector<std::string> arguments{"program"};
};

// A function-local static is built on first use, and safely so when several threads come first
// together, so the order of static initialisation across files does not matter.
Recorded& recorded() {
  static Recorded state;
  return state;
}

struct TrayState {
  framework::TrayIconOptions options;
};

// The label never changes after construction and is read without a lock. The record is read by
// tests from other threads, so access to it goes through the lock of recorded().
class FakeWindow final : public framework::WindowBackend {
 public:
  FakeWindow(std::string label, std::shared_ptr<FakeWindowRecord> record)
      : label_(std::move(label)), record_(std::move(record)) {}

  [[nodiscard]] const std::string& label() const override { return label_; }
  Expected<void, framework::WindowError> show() override { return note("show"); }
  Expected<void, framework::WindowError> set_focus() override { return note("set_focus"); }
  // Gives the address of the last navigate, or the one the window was created with.
  [[nodiscard]] Expected<std::string, framework::WindowError> url() const override {
    std::lock_guard lock(recorded().mutex);
    return record_->options.url;
  }
  Expected<void, framework::WindowError> navigate(std::string_view address) override {
    {
      // The inner scope gives the lock back before note() takes the same mutex; holding it across
      // that call would deadlock.
      std::lock_guard lock(recorded().mutex);
      record_->options.url = std::string(address);
    }
    return note("navigate " + std::string(address));
  }
  // Not a window of any desktop: the share sheet and dialogs cannot be parented to it.
  [[nodiscard]] framework::NativeWindow native_window() const override { return {}; }

 private:
  Expected<void, framework::WindowError> note(std::string request) {
    std::lock_guard lock(recorded().mutex);
    record_->requests.push_back(std::move(request));
    return {};
  }

  std::string label_;
  std::shared_ptr<FakeWindowRecord> record_;
};

class FakeAppBackend final : public framework::AppBackend {
 public:
  explicit FakeAppBackend(framework::AppHooks hooks) : hooks_(std::move(hooks)) {}

  Expected<framework::WebviewWindow, framework::WindowError> create_webview_window(
      framework::WebviewWindowOptions options) override {
    // Held from the duplicate check to the insertion, so two calls with the same label cannot both
    // pass. The record's lock is taken inside this one; keep that order wherever both are needed.
    std::lock_guard lock(mutex_);
    if (windows_.contains(options.label)) {
      return Unexpected(framework::WindowError{"a window labelled \"" + options.label + "\" already exists"});
    }
    // Copied before options is moved into the record, since the window, the map key and the
    // returned handle still need it.
    const std::string label = options.label;
    auto record = std::make_shared<FakeWindowRecord>();
    record->options = std::move(options);
    {
      std::lock_guard recording(recorded().mutex);
      recorded().windows.push_back(record);
    }
    auto window = std::make_shared<FakeWindow>(label, std::move(record));
    windows_.emplace(label, window);
    return framework::WebviewWindow(window, label);
  }

  [[nodiscard]] std::optional<framework::WebviewWindow> get_webview_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    // The map compares std::string keys, so the view is turned into a string for the lookup.
    const auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return std::nullopt;
    return framework::WebviewWindow(found->second, found->first);
  }

  // Stores the status before stopping the loop, because run() reads it as soon as the loop
  // returns. When called before run(), the flag makes run() skip the loop and return this status.
  void exit(int status) override {
    exit_status_ = status;
    exit_requested_ = true;
    ui_thread()->stop();
  }

  int run(Job on_ready) override {
    // Posted instead of called directly, so on_ready runs inside the event loop and after jobs
    // that were queued before run().
    ui_thread()->post([this, on_ready = std::move(on_ready)]() mutable {
      if (!exit_requested_) on_ready();
    });
    if (!exit_requested_) ui_thread()->run_until_stopped();
    std::lock_guard lock(mutex_);
    // Lets go of the backend's windows, so lookups by label find nothing from here on. Their
    // records stay in recorded(), where a test can still examine them after the app has ended.
    windows_.clear();
    return exit_status_;
  }

 private:
  framework::AppHooks hooks_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  int exit_status_ = 0;
  bool exit_requested_ = false;  // the UI thread's alone
};

// Its lifetime is the tray's lifetime: the strong reference it holds is what keeps the recorded
// weak one from expiring.
class FakeTrayIcon final : public framework::TrayIcon {
 public:
  explicit FakeTrayIcon(std::shared_ptr<TrayState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<TrayState> state_;
};

// No output device: every capture start fails as it would on a machine without sound.
class NoOutputCapture final : public audio::CaptureComponent {
  Expected<std::unique_ptr<audio::CaptureDevice>, audio::CaptureError> do_default_output_device() override {
    return Unexpected(audio::CaptureError::no_device);
  }
};

// Every start is the only one.
class OnlyInstancePlugin final : public framework::Plugin {
 public:
  Expected<void, std::string> initialise(const framework::AppHandle&) override { return {}; }
};

}  // namespace

// The app backend and the tests must get the same queue, or a test would run jobs that the product
// never posted. reset() empties this object but does not replace it, so references taken earlier
// stay valid.
std::shared_ptr<QueuedUiThread> ui_thread() {
  static const auto thread = std::make_shared<QueuedUiThread>();
  return thread;
}

std::vector<FakeWindowRecord> windows() {
  std::lock_guard lock(recorded().mutex);
  std::vector<FakeWindowRecord> copies;
  for (const auto& record : recorded().windows) {
    // Copied field by field: options not named here keep their default values in the copy, so a
    // test that needs another one must have it added.
    FakeWindowRecord copy;
    copy.options.label = record->options.label;
    copy.options.url = record->options.url;
    copy.options.title = record->options.title;
    copy.options.inner_size = record->options.inner_size;
    copy.options.min_inner_size = record->options.min_inner_size;
    copy.options.initialization_script = record->options.initialization_script;
    copy.requests = record->requests;
    copies.push_back(std::move(copy));
  }
  return copies;
}

std::optional<FakeTrayRecord> tray() {
  std::shared_ptr<TrayState> state;
  {
    std::lock_guard lock(recorded().mutex);
    // The strong reference taken here keeps the state alive while the menu is read without the
    // lock, even if the icon is destroyed meanwhile.
    state = recorded().tray.lock();
  }
  if (!state) return std::nullopt;
  FakeTrayRecord record{state->options.tooltip, state->options.image, {}, {}, {}};
  // The three vectors run in parallel, index for index. Text and enabled flag come from the item's
  // current state, so changes made after the tray was created are seen.
  for (const auto& item : state->options.menu.items()) {
    record.item_ids.push_back(item.id());
    record.item_texts.push_back(item.state()->text);
    record.items_enabled.push_back(item.state()->enabled);
  }
  return record;
}

// Also false when the tray has no menu handler. The id is not looked up in the menu: an unknown
// one still reaches the handler and gives true.
bool click_tray_item(const std::string& id) {
  std::shared_ptr<TrayState> state;
  {
    std::lock_guard lock(recorded().mutex);
    state = recorded().tray.lock();
  }
  if (!state || !state->options.on_menu_event) return false;
  // Called with the lock released, because a handler that shows a message box or opens an address
  // takes the same mutex. The local reference keeps the handler alive even if it destroys the
  // tray.
  state->options.on_menu_event(id);
  return true;
}

std::vector<MessageBoxRecord> message_boxes() {
  std::lock_guard lock(recorded().mutex);
  return recorded().message_boxes;
}

// Answers are used up first in, first out, one for each box shown.
void queue_message_box_answer(framework::MessageBoxAnswer answer) {
  std::lock_guard lock(recorded().mutex);
  recorded().answers.push_back(answer);
}

std::vector<std::string> opened_addresses() {
  std::lock_guard lock(recorded().mutex);
  return recorded().opened;
}

void set_browser_available(bool available) {
  std::lock_guard lock(recorded().mutex);
  recorded().browser_available = available;
}

void set_process_arguments(std::vector<std::string> arguments) {
  std::lock_guard lock(recorded().mutex);
  recorded().arguments = std::move(arguments);
}

std::filesystem::path local_data_root() { return std::filesystem::temp_directory_path() / "fake-platform-data"; }

void reset() {
  // Done before the lock is taken: destroying a job destroys what it captured, and a destructor
  // that calls into the fakes would otherwise deadlock. Anything recorded that way is cleared
  // below.
  ui_thread()->drop_pending();
  std::lock_guard lock(recorded().mutex);
  Recorded& state = recorded();
  // A window or tray icon that a test still holds goes on working, but it is detached: what it
  // records later no longer shows up in windows() or tray().
  state.windows.clear();
  state.tray.reset();
  state.message_boxes.clear();
  state.answers.clear();
  state.opened.clear();
  state.browser_available = false;
  state.arguments = {"program"};
}

}  // namespace velmo::testing::fake_platform

// ---- The backend functions of framework/platform.h ----

namespace velmo::framework {

namespace fake = testing::fake_platform;

UiThreadRef platform::default_ui_thread() { return fake::ui_thread(); }

std::shared_ptr<AppBackend> platform::create_app_backend(std::shared_ptr<AppShared>, AppHooks hooks) {
  return std::make_shared<fake::FakeAppBackend>(std::move(hooks));
}

std::optional<RgbaImage> platform::load_default_window_icon(std::string_view) { return std::nullopt; }

// The product's tests read the standard error line.
void platform::show_fatal_error(std::string_view, std::string_view) {}

Expected<std::unique_ptr<TrayIcon>, TrayError> TrayIcon::create(TrayIconOptions options) {
  auto state = std::make_shared<fake::TrayState>(fake::TrayState{std::move(options)});
  {
    std::lock_guard lock(fake::recorded().mutex);
    fake::recorded().tray = state;
  }
  return std::unique_ptr<TrayIcon>(std::make_unique<fake::FakeTrayIcon>(std::move(state)));
}

bool show_notification(std::string_view /*app_name*/, std::string_view /*app_identifier*/, std::string_view /*summary*/,
                       std::string_view /*body*/) {
  return false;
}

// Never blocks: the box is recorded, then answered at once. A queued answer is given as it is,
// without checking that it fits the buttons.
MessageBoxAnswer show_message_box(std::string_view caption, std::string_view text, MessageBoxButtons buttons) {
  std::lock_guard lock(fake::recorded().mutex);
  auto& state = fake::recorded();
  state.message_boxes.push_back({std::string(caption), std::string(text), buttons});
  if (state.answers.empty()) return buttons == MessageBoxButtons::ok ? MessageBoxAnswer::ok : MessageBoxAnswer::no;
  const MessageBoxAnswer answer = state.answers.front();
  state.answers.pop_front();
  return answer;
}

ShareResult<void> show_share_sheet(NativeWindow, ShareData, const ShareSheetTexts&, Runtime&) {
  return Unexpected(ShareSheetError::unavailable);
}

std::unique_ptr<Plugin> single_instance_plugin(SecondStartHandler) {
  return std::make_unique<fake::OnlyInstancePlugin>();
}

Expected<std::filesystem::path, std::string> local_data_dir(std::string_view app_identifier) {
  // An empty identifier would otherwise join to the root itself, shared by all applications. With
  // "a.b" the result is the folder a.b under local_data_root(); nothing is created on disk.
  if (app_identifier.empty()) return Unexpected(std::string("the application has no identifier"));
  return fake::local_data_root() / std::string(app_identifier);
}

Expected<void, BrowserOpenError> open_in_default_browser(const std::string& address) {
  std::lock_guard lock(fake::recorded().mutex);
  // A refused address is not recorded, so opened_addresses() lists successful calls alone.
  if (!fake::recorded().browser_available) return Unexpected(BrowserOpenError::not_handed_over);
  fake::recorded().opened.push_back(address);
  return {};
}

std::vector<std::string> process_arguments() {
  std::lock_guard lock(fake::recorded().mutex);
  return fake::recorded().arguments;
}

}  // namespace velmo::framework

namespace velmo::audio {

CaptureComponentRef make_system_capture(CaptureNames /*names*/) {
  return std::make_shared<testing::fake_platform::NoOutputCapture>();
}

}  // namespace velmo::audio
