// A small application for the shell's tests: the real state registry and runtime, and a
// window backend that records what it is asked to do. Jobs for the UI thread run at once
// on the posting thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/capture_component.h"
#include "browser_sign_in/browser_sign_in.h"
#include "framework/app_handle.h"
#include "hearing/hearing.h"

namespace velmo::lib::testing {

class FakeWindow final : public framework::WindowBackend {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  [[nodiscard]] const std::string& label() const override { return label_; }
  Expected<void, framework::WindowError> show() override { return record("show"); }
  Expected<void, framework::WindowError> set_focus() override { return record("set_focus"); }
  [[nodiscard]] Expected<std::string, framework::WindowError> url() const override {
    if (!current_url) return Unexpected(framework::WindowError{"no page"});
    return *current_url;
  }
  Expected<void, framework::WindowError> navigate(std::string_view address) override {
    return record("navigate " + std::string(address));
  }
  [[nodiscard]] framework::NativeWindow native_window() const override { return {}; }
  Expected<void, framework::WindowError> retry_failed_load() override { return record("retry_failed_load"); }

  std::optional<std::string> current_url;
  // Makes show, set_focus and navigate fail; url() does not look at it.
  bool requests_fail = false;
  std::vector<std::string> requests;

 private:
  Expected<void, framework::WindowError> record(std::string request) {
    // Logged before the failure check, so a refused request still shows up: with requests_fail
    // set, show() adds "show" and then returns "refused".
    requests.push_back(std::move(request));
    if (requests_fail) return Unexpected(framework::WindowError{"refused"});
    return {};
  }

  std::string label_;
};

// Keeps its windows by label and hands out handles to the same FakeWindow objects, so what the
// code under test asks of a handle can be read from the windows map.
class FakeBackend final : public framework::AppBackend {
 public:
  Expected<framework::WebviewWindow, framework::WindowError> create_webview_window(
      framework::WebviewWindowOptions options) override {
    // Filled here and not by FakeApp::add_window, so an empty list proves that the code under test
    // created no window itself.
    created.push_back(options.label);
    auto window = std::make_shared<FakeWindow>(options.label);
    // A second window with the same label replaces the first in the map, while created then lists
    // the label twice.
    windows[options.label] = window;
    return framework::WebviewWindow(window, options.label);
  }
  [[nodiscard]] std::optional<framework::WebviewWindow> get_webview_window(std::string_view label) const override {
    const auto found = windows.find(std::string(label));
    if (found == windows.end()) return std::nullopt;
    return framework::WebviewWindow(found->second, found->first);
  }
  // Only notes the status and returns, so the test process goes on. A later call overwrites an
  // earlier status.
  void exit(int status) override { exit_status = status; }
  // These tests never run an event loop.
  int run(Job) override { return exit_status.value_or(0); }

  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<std::string> created;
  std::optional<int> exit_status;
};

// A system without an output device: every hearing start fails.
class NoOutputCapture final : public audio::CaptureComponent {
  Expected<std::unique_ptr<audio::CaptureDevice>, audio::CaptureError> do_default_output_device() override {
    return Unexpected(audio::CaptureError::no_device);
  }
};

// Runs every job at once on the posting thread.
class InlineUiThread final : public framework::UiThread {
 public:
  // The job has finished when this returns, so a test can check results right after the call
  // without draining a queue. A job that posts another one runs it nested inside itself.
  bool post(Job job) override {
    job();
    return true;
  }
};

// Wires the fakes to the real shared state. Tests pass handle() to the code under test and read
// the outcome from backend or from the window that add_window returned.
struct FakeApp {
  FakeApp() {
    framework::AppConfig config;
    config.product_name = "Velmo";
    config.version = "0.1.2";
    config.build_label = "27";
    shared =
        std::make_shared<framework::AppShared>(std::move(config), std::nullopt, std::make_shared<InlineUiThread>());
    shared->state.manage(std::make_unique<hearing::Hearing>(std::make_shared<NoOutputCapture>()));
    shared->state.manage(std::make_unique<browser_sign_in::BrowserSignIn>());
    // The app gets the same object that the test holds by its concrete type, so the test can look
    // at windows, created and exit_status.
    shared->backend = backend;
  }
  [[nodiscard]] framework::AppHandle handle() const { return framework::AppHandle(shared); }
  // Puts a window in place as if it had existed before the test, going round
  // create_webview_window. The returned pointer lets the test set current_url or requests_fail
  // before the code runs.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    backend->windows[label] = window;
    return window;
  }

  // The default initialiser runs before the constructor body, which is why the body can already
  // hand this backend to shared.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<framework::AppShared> shared;
};

}  // namespace velmo::lib::testing
