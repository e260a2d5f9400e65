// The GTK share sheet: the providers attached to each window, kept as the window's object
// data, and a sheet dialog that asks them for the data as it opens.
#include "framework/share_sheet.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "framework/gtk/share_sheet_window.h"

namespace velmo::framework {

namespace {

constexpr const char* kProvidersKey = "share-sheet-providers";

// The providers attached to one window's sheet, kept as the window's object data, so they
// go with the window.
class WindowProviders {
 public:
  std::uint64_t add(ShareDataProvider provider) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_id_;
    providers_.push_back({id, std::make_shared<ShareDataProvider>(std::move(provider))});
    return id;
  }

  bool remove(std::uint64_t id) {
    std::shared_ptr<ShareDataProvider> removed;  // released outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = providers_.begin(); it != providers_.end(); ++it) {
      if (it->id == id) {
        removed = std::move(it->provider);
        providers_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Asks every attached provider, in the order attached; the last one that supplies data
  // is what the sheet shows. A provider may detach itself or others meanwhile; the ones
  // already picked are still asked.
  std::optional<ShareData> ask() {
    std::vector<std::shared_ptr<ShareDataProvider>> attached;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : providers_) attached.push_back(entry.provider);
    }
    std::optional<ShareData> supplied;
    for (const auto& provider : attached) {
      if (auto data = (*provider)()) supplied = std::move(data);
    }
    return supplied;
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<ShareDataProvider> provider;
  };

  std::mutex mutex_;
  std::vector<Entry> providers_;
  std::uint64_t last_id_ = 0;
};

class GtkShareAttachment final : public ShareAttachment {
 public:
  GtkShareAttachment(std::weak_ptr<WindowProviders> providers, std::uint64_t id)
      : providers_(std::move(providers)), id_(id) {}

 private:
  ShareResult<void> do_detach() override {
    const auto providers = providers_.lock();
    if (!providers || !providers->remove(id_)) return Unexpected(ShareSheetError::not_attached);
    return {};
  }

  std::weak_ptr<WindowProviders> providers_;
  std::uint64_t id_;
};

ShareResult<GtkWindow*> window_of(NativeWindow native) {
  auto* widget = static_cast<GtkWidget*>(native.handle);
  if (widget == nullptr || !GTK_IS_WINDOW(widget) || gtk_widget_in_destruction(widget)) {
    return Unexpected(ShareSheetError::invalid_window);
  }
  return GTK_WINDOW(widget);
}

std::shared_ptr<WindowProviders> providers_of(GtkWindow* window) {
  using Owned = std::shared_ptr<WindowProviders>;
  if (auto* existing = static_cast<Owned*>(g_object_get_data(G_OBJECT(window), kProvidersKey))) return *existing;
  auto owned = std::make_unique<Owned>(std::make_shared<WindowProviders>());
  Owned providers = *owned;
  g_object_set_data_full(G_OBJECT(window), kProvidersKey, owned.release(),
                         [](gpointer data) { std::unique_ptr<Owned> drop(static_cast<Owned*>(data)); });
  return providers;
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

class GtkShareSheet final : public ShareSheet {
 public:
  GtkShareSheet() = default;

 private:
  ShareResult<std::shared_ptr<ShareAttachment>> do_attach(NativeWindow native, ShareDataProvider provider) override {
    if (!provider) return Unexpected(ShareSheetError::request_failed);
    auto window = window_of(native);
    if (!window) return Unexpected(window.error());
    auto providers = providers_of(*window);
    const std::uint64_t id = providers->add(std::move(provider));
    return std::shared_ptr<ShareAttachment>(std::make_shared<GtkShareAttachment>(providers, id));
  }

  ShareResult<void> do_show(NativeWindow native) override {
    auto window = window_of(native);
    if (!window) return Unexpected(window.error());
    close_open_sheets(*window);
    // The sheet asks for its data as it opens.
    gtk::SuppliedShareData supplied;
    if (auto data = providers_of(*window)->ask()) {
      supplied.title = std::move(data->title);
      supplied.text = std::move(data->text);
    }
    gtk::present_share_sheet(*window, std::move(supplied));
    return {};
  }
};

}  // namespace

ShareResult<std::shared_ptr<ShareSheet>> get_share_sheet() {
  if (gdk_display_get_default() == nullptr) return Unexpected(ShareSheetError::unavailable);
  return std::shared_ptr<ShareSheet>(std::make_shared<GtkShareSheet>());
}

}  // namespace velmo::framework
