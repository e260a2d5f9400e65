#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/tray.h"
#include "framework/win32/icon.h"
#include "framework/menu_item_state.h"
#include "framework/win32/window_class.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

constexpr wchar_t kWindowRole[] = L"TrayWindow";  // the window class: the application's name and this
constexpr UINT kTrayCallback = WM_APP + 2;
constexpr UINT kIconId = 1;

// A label as the menu shows it: '&' marks a mnemonic there, so a literal one is doubled.
std::wstring menu_label(const std::string& text) {
  std::wstring label;
  for (const wchar_t c : velmo::win32::to_wide(text)) {
    label.push_back(c);
    if (c == L'&') label.push_back(L'&');
  }
  return label;
}

struct MenuOwner {
  HMENU menu;
  ~MenuOwner() {
    if (menu != nullptr) DestroyMenu(menu);
  }
};

// The icon lives on a hidden top-level window of the UI thread, which gets the icon's
// clicks and owns the popup menu while it is open.
class Win32TrayIcon final : public TrayIcon {
 public:
  explicit Win32TrayIcon(TrayIconOptions options)
      : items_(options.menu.items()),
        tooltip_(velmo::win32::to_wide(options.tooltip)),
        class_name_(win32::application_window_class(options.application_name, kWindowRole)),
        on_menu_event_(std::move(options.on_menu_event)),
        taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {
    if (options.image) icon_ = win32::icon_from_image(*options.image);
  }
  ~Win32TrayIcon() override {
    if (added_) {
      NOTIFYICONDATAW data = icon_data(0);
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
  }

  Expected<void, TrayError> show() {
    if (!win32::register_window_class(class_name_.c_str(), procedure)) {
      return Unexpected(TrayError{"the tray window class could not be registered"});
    }
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, class_name_.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  win32::this_module(), this);
    if (window == nullptr) return Unexpected(TrayError{"the tray window could not be created"});
    window_ = win32::UniqueWindow(window);
    if (!add()) return Unexpected(TrayError{"the notification area refused the tray icon"});
    return {};
  }

 private:
  NOTIFYICONDATAW icon_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
  }

  bool add() {
    NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0));
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = icon_.get();
    // The tooltip field holds 127 characters and the terminating NUL.
    tooltip_.copy(data.szTip, std::min<std::size_t>(tooltip_.size(), std::size(data.szTip) - 1));
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    added_ = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return true;
  }

  // Whether a callback of the icon asks for the menu: a left or a right click (or the
  // keyboard's choice of the icon).
  bool opens_menu(UINT event) const {
    if (version_4_) return event == NIN_SELECT || event == NIN_KEYSELECT || event == WM_CONTEXTMENU;
    return event == WM_LBUTTONUP || event == WM_RBUTTONUP;
  }

  void show_menu() {
    const MenuOwner popup{CreatePopupMenu()};
    if (popup.menu == nullptr) return;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // The items' state changes on this (the UI) thread only.
      const MenuItem::State& state = *items_[i].state();
      const UINT flags = MF_STRING | (state.enabled ? MF_ENABLED : MF_GRAYED);
      AppendMenuW(popup.menu, flags, i + 1, menu_label(state.text).c_str());
    }
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its window is in front.
    SetForegroundWindow(window_.get());
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(popup.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                           at.x, at.y, window_.get(), nullptr));
    PostMessageW(window_.get(), WM_NULL, 0, 0);
    if (chosen == 0 || chosen > items_.size()) return;
    // The menu only offers enabled items; the state may have changed while it was open.
    if (!items_[chosen - 1].state()->enabled) return;
    if (on_menu_event_) on_menu_event_(items_[chosen - 1].id());
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    win32::remember_window_object(window, message, lparam);
    auto* tray = win32::window_object<Win32TrayIcon>(window);
    if (tray != nullptr) {
      if (message == kTrayCallback) {
        if (tray->opens_menu(LOWORD(lparam))) tray->show_menu();
        return 0;
      }
      // A restarted notification area has forgotten the icon.
      if (message == tray->taskbar_created_ && tray->taskbar_created_ != 0) {
        tray->add();
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::vector<MenuItem> items_;
  std::wstring tooltip_;
  std::wstring class_name_;
  MenuEventHandler on_menu_event_;
  UINT taskbar_created_;
  win32::UniqueIcon icon_;
  win32::UniqueWindow window_;
  bool added_ = false;
  bool version_4_ = false;
};

}  // namespace

Expected<std::unique_ptr<TrayIcon>, TrayError> TrayIcon::create(TrayIconOptions options) {
  auto tray = std::make_unique<Win32TrayIcon>(std::move(options));
  if (auto shown = tray->show(); !shown) return Unexpected(std::move(shown.error()));
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace velmo::framework
