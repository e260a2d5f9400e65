// The GTK share sheet: a dialog transient for the sharing window that shows the title and
// a preview of the text and offers the targets.
#include "framework/share_sheet.h"

#include <gtk/gtk.h>

#include <utility>

#include "framework/gtk/share_sheet_window.h"

namespace velmo::framework {

namespace {

ShareResult<GtkWindow*> window_of(NativeWindow native) {
  auto* widget = static_cast<GtkWidget*>(native.handle);
  if (widget == nullptr || !GTK_IS_WINDOW(widget) || gtk_widget_in_destruction(widget)) {
    return Unexpected(ShareSheetError::invalid_window);
  }
  return GTK_WINDOW(widget);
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

}  // namespace

ShareResult<void> show_share_sheet(NativeWindow native, ShareData data, const ShareSheetTexts& texts,
                                   Runtime& /*runtime*/) {
  if (gdk_display_get_default() == nullptr) return Unexpected(ShareSheetError::unavailable);
  auto window = window_of(native);
  if (!window) return Unexpected(window.error());
  close_open_sheets(*window);
  gtk::present_share_sheet(*window, gtk::SuppliedShareData{std::move(data.title), std::move(data.text)}, texts);
  return {};
}

}  // namespace velmo::framework
