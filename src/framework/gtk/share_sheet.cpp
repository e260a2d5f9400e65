// The GTK share sheet: one manager per window, kept as the window's object data, and a
// sheet dialog that raises the manager's data request as it opens.
#include "framework/share_sheet.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/gtk/share_sheet_window.h"

namespace velmo::framework {

namespace {

constexpr const char* kManagerKey = "velmo-share-sheet-manager";

// The data package of one request: what the handlers supplied.
class CollectingRequest final : public ShareDataRequest, private ShareDataPackage {
 public:
  gtk::SuppliedShareData supplied;

 private:
  ShareResult<ShareDataPackage*> do_data() override { return static_cast<ShareDataPackage*>(this); }
  ShareResult<void> do_set_title(std::string title) override {
    supplied.title = std::move(title);
    return {};
  }
  ShareResult<void> do_set_text(std::string text) override {
    supplied.text = std::move(text);
    return {};
  }
};

class GtkShareSheetManager final : public ShareSheetManager {
 public:
  // Calls every attached handler, in the order attached, with `request`. A handler may
  // detach itself or others meanwhile; the ones already picked still run.
  ShareResult<void> raise_data_requested(ShareDataRequest& request) {
    std::vector<std::shared_ptr<DataRequestedHandler>> attached;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : handlers_) attached.push_back(entry.handler);
    }
    ShareResult<void> outcome;
    for (const auto& handler : attached) {
      if (auto result = (*handler)(this, request); !result) outcome = std::move(result);
    }
    return outcome;
  }

 private:
  struct Entry {
    std::int64_t token;
    std::shared_ptr<DataRequestedHandler> handler;
  };

  ShareResult<ShareRegistrationToken> do_add_data_requested(DataRequestedHandler handler) override {
    if (!handler) return Unexpected(ShareSheetError::request_failed);
    std::lock_guard lock(mutex_);
    const ShareRegistrationToken token{++last_token_};
    handlers_.push_back({token.value, std::make_shared<DataRequestedHandler>(std::move(handler))});
    return token;
  }

  ShareResult<void> do_remove_data_requested(ShareRegistrationToken token) override {
    std::shared_ptr<DataRequestedHandler> removed;  // released outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->token == token.value) {
        removed = std::move(it->handler);
        handlers_.erase(it);
        return {};
      }
    }
    return Unexpected(ShareSheetError::unknown_token);
  }

  std::mutex mutex_;
  std::vector<Entry> handlers_;
  std::int64_t last_token_ = 0;
};

ShareResult<GtkWindow*> window_of(NativeWindow native) {
  auto* widget = static_cast<GtkWidget*>(native.handle);
  if (widget == nullptr || !GTK_IS_WINDOW(widget) || gtk_widget_in_destruction(widget)) {
    return Unexpected(ShareSheetError::invalid_window);
  }
  return GTK_WINDOW(widget);
}

std::shared_ptr<GtkShareSheetManager> manager_of(GtkWindow* window) {
  using Owned = std::shared_ptr<GtkShareSheetManager>;
  if (auto* existing = static_cast<Owned*>(g_object_get_data(G_OBJECT(window), kManagerKey))) return *existing;
  auto owned = std::make_unique<Owned>(std::make_shared<GtkShareSheetManager>());
  Owned manager = *owned;
  g_object_set_data_full(G_OBJECT(window), kManagerKey, owned.release(),
                         [](gpointer data) { std::unique_ptr<Owned> drop(static_cast<Owned*>(data)); });
  return manager;
}

// One sheet per window at a time, as on other desktops: a new one replaces the old.
void close_open_sheets(GtkWindow* parent) {
  g_autoptr(GList) toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_transient_for(window) == parent &&
        g_strcmp0(gtk_widget_get_name(GTK_WIDGET(window)), gtk::kShareSheetName) == 0) {
      gtk_widget_destroy(GTK_WIDGET(window));
    }
  }
}

class GtkShareSheetInterop final : public ShareSheetInterop {
 private:
  ShareResult<std::shared_ptr<ShareSheetManager>> do_get_for_window(NativeWindow native) override {
    auto window = window_of(native);
    if (!window) return Unexpected(window.error());
    return std::shared_ptr<ShareSheetManager>(manager_of(*window));
  }

  ShareResult<void> do_show_share_ui_for_window(NativeWindow native) override {
    auto window = window_of(native);
    if (!window) return Unexpected(window.error());
    close_open_sheets(*window);
    // The sheet asks for its data as it opens; a request whose handler failed supplied
    // nothing that can be trusted to be whole.
    CollectingRequest request;
    gtk::SuppliedShareData supplied;
    if (manager_of(*window)->raise_data_requested(request)) supplied = std::move(request.supplied);
    gtk::present_share_sheet(*window, std::move(supplied));
    return {};
  }
};

}  // namespace

ShareResult<std::shared_ptr<ShareSheetInterop>> get_share_sheet_interop() {
  if (gdk_display_get_default() == nullptr) return Unexpected(ShareSheetError::unavailable);
  return std::shared_ptr<ShareSheetInterop>(std::make_shared<GtkShareSheetInterop>());
}

}  // namespace velmo::framework
