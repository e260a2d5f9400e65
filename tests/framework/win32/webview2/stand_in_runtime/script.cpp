// The script the stand-in reads, one step a line (VELMO_STAND_IN_SCRIPT names its file):
//   option no-webview22 | option environment-fails | option controller-fails | option offline
//   request METHOD URI [origin=ORIGIN] [body=TEXT | body-null | body-size=N] [&]
//   await-answers | navigate URI | frame-navigate URI | new-window URI | download URI
//   certificate-error URI [pem=FILE] | resize WIDTH HEIGHT | dpi DPI | size
//   activate | focus | process-failed browser|renderer | spawn ARGUMENTS... |
//   await-navigations N | online | reload | close
// The steps start once the first navigation has completed; each waits for what it started
// (a request for its answer, unless the line ends with "&"; a navigation until it ends).
#include <fstream>
#include <optional>
#include <sstream>

#include "stand_in_runtime/fault.h"
#include "stand_in_runtime/objects.h"
#include "stand_in_runtime/runtime.h"
#include "stand_in_runtime/text.h"

namespace velmo::stand_in {

namespace {

Options script_options;
std::vector<std::string> script_steps;

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string file_text(const std::string& path) {
  std::ifstream file(wide(path).c_str(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string size_text(LONG width, LONG height) { return std::to_string(width) + "x" + std::to_string(height); }

void say_window(HWND parent) {
  RECT client{};
  RECT outer{};
  GetClientRect(parent, &client);
  GetWindowRect(parent, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST), &monitor);
  MINMAXINFO limits{};
  SendMessageW(parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT bounds{};
  if (!controllers().empty()) bounds = controllers().back()->bounds();
  const RECT& work = monitor.rcWork;
  const bool inside =
      outer.left >= work.left && outer.top >= work.top && outer.right <= work.right && outer.bottom <= work.bottom;
  say("window client=" + size_text(client.right, client.bottom) +
      " outer=" + size_text(outer.right - outer.left, outer.bottom - outer.top) +
      " work=" + size_text(work.right - work.left, work.bottom - work.top) + (inside ? " inside" : " outside") +
      " min=" + size_text(limits.ptMinTrackSize.x, limits.ptMinTrackSize.y) +
      " bounds=" + size_text(bounds.right - bounds.left, bounds.bottom - bounds.top) +
      " cursor=" + (GetClassLongPtrW(parent, GCLP_HCURSOR) != 0 ? "yes" : "no") +
      " background=" + (GetClassLongPtrW(parent, GCLP_HBRBACKGROUND) != 0 ? "yes" : "no"));
}

PageRequest request_of(const std::vector<std::string>& words) {
  PageRequest request;
  request.method = words.size() > 1 ? words[1] : "GET";
  request.uri = words.size() > 2 ? words[2] : "";
  for (std::size_t i = 3; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "&") {
      request.wait = false;
    } else if (word.rfind("origin=", 0) == 0) {
      request.origin = word.substr(7);
    } else if (word == "body-null") {
      request.body = PageRequest::Body::null_stream;
    } else if (word.rfind("body-size=", 0) == 0) {
      request.body = PageRequest::Body::text;
      request.body_text.assign(std::stoul(word.substr(10)), 'x');
    } else if (word.rfind("body=", 0) == 0) {
      request.body = PageRequest::Body::text;
      request.body_text = word.substr(5);
    } else {
      fault("the script's request has an unknown word: " + word);
    }
  }
  return request;
}

class Steps {
 public:
  Steps(WebView* webview, HWND parent) : webview_(webview), parent_(parent) {}

  void run(std::size_t index) {
    if (index >= script_steps.size()) {
      say("script done");
      return;
    }
    const std::string& line = script_steps[index];
    const auto words = words_of(line);
    say("step " + line);
    auto next = [this, index] { run(index + 1); };
    const std::string& step = words[0];
    const std::string argument = words.size() > 1 ? words[1] : "";
    if (step == "request") {
      webview_->request(request_of(words), next);
      return;
    }
    if (step == "await-answers") {
      wait_until([this] { return webview_->requests_open() == 0; }, next);
      return;
    }
    if (step == "navigate") {
      webview_->navigate_as_page(argument, next);
      return;
    }
    if (step == "await-navigations") {
      const std::size_t count = std::stoul(argument);
      wait_until([this, count] { return webview_->navigations_completed() >= count; }, next);
      return;
    }
    if (step == "spawn") {
      spawn(words.size() > 1 ? line.substr(line.find(' ') + 1) : std::string(), next);
      return;
    }
    if (step == "frame-navigate") {
      webview_->navigate_frame(argument);
    } else if (step == "new-window") {
      webview_->new_window(argument);
    } else if (step == "download") {
      webview_->download(argument);
    } else if (step == "certificate-error") {
      std::string pem;
      if (words.size() > 2 && words[2].rfind("pem=", 0) == 0) pem = file_text(words[2].substr(4));
      webview_->certificate_error(argument, pem);
    } else if (step == "resize" && words.size() == 3) {
      SetWindowPos(parent_, nullptr, 0, 0, std::stoi(words[1]), std::stoi(words[2]), SWP_NOMOVE | SWP_NOZORDER);
      say_window(parent_);
    } else if (step == "dpi") {
      dpi_changed(static_cast<UINT>(std::stoul(argument)));
      say_window(parent_);
    } else if (step == "size") {
      say_window(parent_);
    } else if (step == "activate") {
      SendMessageW(parent_, WM_ACTIVATE, WA_ACTIVE, 0);
    } else if (step == "focus") {
      SendMessageW(parent_, WM_SETFOCUS, 0, 0);
    } else if (step == "process-failed") {
      webview_->process_failed(argument == "browser" ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                                     : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    } else if (step == "online") {
      webview_->go_online();
    } else if (step == "reload") {
      // What the webview does itself for F5 and Ctrl+R.
      webview_->Reload();
    } else if (step == "close") {
      PostMessageW(parent_, WM_CLOSE, 0, 0);
    } else {
      fault("unknown script step: " + line);
    }
    post(next);
  }

 private:
  // What the system sends when the window moves to a monitor of `dpi`: the new DPI and a
  // suggested outer rectangle of the same logical size.
  void dpi_changed(UINT dpi) {
    RECT outer{};
    GetWindowRect(parent_, &outer);
    const UINT old_dpi = GetDpiForWindow(parent_);
    RECT suggested = outer;
    suggested.right = outer.left + MulDiv(outer.right - outer.left, static_cast<int>(dpi), static_cast<int>(old_dpi));
    suggested.bottom = outer.top + MulDiv(outer.bottom - outer.top, static_cast<int>(dpi), static_cast<int>(old_dpi));
    SendMessageW(parent_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  }

  // The program itself once more with `arguments`; the step ends when it has.
  void spawn(const std::string& arguments, std::function<void()> next) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      fault("the script's program could not be started");
      post(std::move(next));
      return;
    }
    CloseHandle(process.hThread);
    HANDLE handle = process.hProcess;
    wait_until([handle] { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; },
               [handle, next = std::move(next)] {
                 DWORD status = 0;
                 GetExitCodeProcess(handle, &status);
                 CloseHandle(handle);
                 say("spawned program ended with " + std::to_string(status));
                 next();
               });
  }

  WebView* webview_;
  HWND parent_;
};

}  // namespace

void load_script() {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"VELMO_STAND_IN_SCRIPT", path, MAX_PATH) == 0) return;
  std::istringstream lines(file_text(narrow(path)));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto words = words_of(line);
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] != "option") {
      script_steps.push_back(line);
    } else if (words.size() == 2 && words[1] == "no-webview22") {
      script_options.webview22 = false;
    } else if (words.size() == 2 && words[1] == "environment-fails") {
      script_options.environment_result = E_ACCESSDENIED;
    } else if (words.size() == 2 && words[1] == "offline") {
      script_options.offline = true;
    } else if (words.size() == 2 && words[1] == "controller-fails") {
      script_options.controller_result = E_ABORT;
    } else {
      fault("unknown script option: " + line);
    }
  }
}

const Options& options() { return script_options; }
const std::vector<std::string>& steps() { return script_steps; }

void run_steps(WebView* webview, HWND parent) {
  static std::optional<Steps> running;
  if (running) return;  // one script, for the first webview
  running.emplace(webview, parent);
  running->run(0);
}

}  // namespace velmo::stand_in
