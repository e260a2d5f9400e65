// The share sheet's window: a dialog transient for the sharing window that shows what was
// supplied and offers the targets. Internal to the GTK backend.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "framework/app_config.h"

namespace velmo::framework::gtk {

struct SuppliedShareData {
  std::optional<std::string> title;
  std::optional<std::string> text;
};

// Names of the sheet's widgets, for finding them (accessibility, tests).
inline constexpr const char* kShareSheetName = "share-sheet";
inline constexpr const char* kShareTitleName = "share-title";
inline constexpr const char* kSharePreviewName = "share-preview";
inline constexpr const char* kShareNothingName = "share-nothing";
inline constexpr const char* kShareCopyName = "share-copy";
inline constexpr const char* kShareEmailName = "share-email";
inline constexpr const char* kShareSaveName = "share-save";
inline constexpr const char* kShareSaveChooserName = "share-save-chooser";

// Ends a preview that shows only the beginning of a long text.
inline constexpr const char* kPreviewCut = "\n\u2026";

// Builds and presents the sheet for `parent`, with the application's `texts`. Without a
// text there is nothing to share: the sheet says so and offers no target. Choosing a
// target or closing the sheet destroys it. Returns the sheet's window, owned by GTK's list
// of top-level windows.
GtkWidget* present_share_sheet(GtkWindow* parent, SuppliedShareData data, const ShareSheetTexts& texts);

}  // namespace velmo::framework::gtk
