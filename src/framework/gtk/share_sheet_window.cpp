#include "framework/gtk/share_sheet_window.h"

#include <memory>
#include <utility>

#include "framework/gtk/share_targets.h"

namespace velmo::framework::gtk {

namespace {

constexpr const char* kStateKey = "share-sheet-state";
constexpr const char* kSaveKey = "share-save";
constexpr int kSpacing = 12;
constexpr int kMargin = 18;
// Laying out a long paragraph in a text view takes time on the UI thread that grows
// faster than its length; the preview shows the beginning, the targets get all of it.
constexpr std::size_t kLongestPreviewBytes = 64 * 1024;

// What the sheet's targets work with; owned by the sheet's window.
struct SheetState {
  std::string title;
  std::string text;
  ShareSheetTexts texts;
};

// What the save dialog writes, and the heading of its failure; owned by the dialog.
struct SaveState {
  std::string text;
  std::string failure_heading;
};

// Hands the value over to GObject: release() gives up the pointer, and the destroy-notify wraps it
// in a unique_ptr again, so it is deleted as a T when the owner is finalised or the key is set
// anew.
template <class T>
void attach_owned(GObject* owner, const char* key, std::unique_ptr<T> value) {
  g_object_set_data_full(owner, key, value.release(),
                         [](gpointer data) { std::unique_ptr<T> drop(static_cast<T*>(data)); });
}

// Works only once present_share_sheet has attached the state; before that the lookup gives null.
// The reference is good for as long as the sheet lives.
SheetState& state_of(GtkWidget* sheet) {
  return *static_cast<SheetState*>(g_object_get_data(G_OBJECT(sheet), kStateKey));
}

// GTK takes only valid UTF-8 without NUL characters for display; the shared data itself
// stays untouched.
std::string displayable(const std::string& value) {
  // With the length given, a NUL inside the value counts as invalid and is replaced instead of
  // ending the string. A replacement character takes three bytes, so the result can be longer than
  // the value.
  g_autofree gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
  return valid;
}

// Returns at once, without waiting for an answer: the box destroys itself on its response, so
// callers can go on closing their own window.
void show_error(GtkWindow* parent, const char* primary, const std::string& secondary) {
  GtkWidget* box =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", primary);
  // The text is an argument and not the format, since a percent sign in a path or an error message
  // would otherwise be read as a conversion.
  if (!secondary.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", secondary.c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

void on_copy_clicked(GtkButton*, gpointer sheet_pointer) {
  auto* sheet = static_cast<GtkWidget*>(sheet_pointer);
  const SheetState& state = state_of(sheet);
  GtkClipboard* clipboard = gtk_widget_get_clipboard(sheet, GDK_SELECTION_CLIPBOARD);
  // GTK copies the text, so the clipboard keeps it after the state has gone with the sheet.
  gtk_clipboard_set_text(clipboard, state.text.data(), static_cast<gint>(state.text.size()));
  gtk_widget_destroy(sheet);
}

void on_email_clicked(GtkButton*, gpointer sheet_pointer) {
  auto* sheet = static_cast<GtkWidget*>(sheet_pointer);
  const SheetState& state = state_of(sheet);
  // Fetched while the sheet still exists. An error box has to hang on the window behind the sheet,
  // because one tied to the sheet would be destroyed with it.
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(sheet));
  // Title "Hi" and text "a b", line feed, "c" give "mailto:?subject=Hi&body=a%20b%0D%0Ac".
  const std::string address = mailto_address(state.title, state.text);
  g_autoptr(GdkAppLaunchContext) context = gdk_display_get_app_launch_context(gtk_widget_get_display(sheet));
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(address.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
  // Copied before the error is freed; when it is empty, show_error leaves out the secondary text.
  const std::string reason = error != nullptr ? error->message : "";
  g_clear_error(&error);
  gtk_widget_destroy(sheet);
  if (!launched) show_error(parent, "No e-mail program could be opened", reason);
}

void on_save_response(GtkDialog* chooser, gint response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const auto& save = *static_cast<SaveState*>(g_object_get_data(G_OBJECT(chooser), kSaveKey));
    if (path != nullptr) {
      if (auto saved = save_text_file(path, save.text); !saved) {
        show_error(gtk_window_get_transient_for(GTK_WINDOW(chooser)), save.failure_heading.c_str(), saved.error());
      }
    }
  }
  gtk_widget_destroy(GTK_WIDGET(chooser));
}

void on_save_clicked(GtkButton*, gpointer sheet_pointer) {
  auto* sheet = static_cast<GtkWidget*>(sheet_pointer);
  SheetState& state = state_of(sheet);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(sheet));
  GtkWidget* chooser = gtk_file_chooser_dialog_new("Save as Text File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_widget_set_name(chooser, kShareSaveChooserName);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                    suggested_file_name(state.title, state.texts.untitled_file_name).c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Text files");
  gtk_file_filter_add_mime_type(filter, "text/plain");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  attach_owned(G_OBJECT(chooser), kSaveKey,
               std::make_unique<SaveState>(SaveState{std::move(state.text), std::move(state.texts.save_failed)}));
  g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), nullptr);
  gtk_widget_destroy(sheet);
  gtk_window_present(GTK_WINDOW(chooser));
}

// The handler gets the sheet as a plain pointer without a reference. That holds because the button
// is packed inside the sheet and is destroyed with it.
GtkWidget* target_button(const char* name, const char* icon_name, const char* label, GCallback on_clicked,
                         GtkWidget* sheet) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_name(button, name);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_margin_top(content, 6);
  gtk_widget_set_margin_bottom(content, 6);
  gtk_box_pack_start(GTK_BOX(content), gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DND), FALSE, FALSE, 0);
  GtkWidget* caption = gtk_label_new_with_mnemonic(label);
  // The caption sits in a box beside the icon, so its mnemonic is tied to the button explicitly:
  // Alt+C presses "_Copy".
  gtk_label_set_mnemonic_widget(GTK_LABEL(caption), button);
  gtk_box_pack_start(GTK_BOX(content), caption, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(button), content);
  g_signal_connect(button, "clicked", on_clicked, sheet);
  return button;
}

// Bold and a little larger than the body text.
void set_heading_style(GtkWidget* label) {
  // The list takes over each inserted attribute and the label keeps its own reference to the list,
  // so only the local reference is dropped at the end.
  g_autoptr(PangoAttrList) attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_attr_list_insert(attributes, pango_attr_scale_new(1.2));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
}

GtkWidget* heading(const std::string& text) {
  // The label takes plain text and not markup, so a title with < or & shows as it is.
  GtkWidget* label = gtk_label_new(displayable(text).c_str());
  set_heading_style(label);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // The limit of three lines takes effect only together with wrapping and an ellipsize mode, so
  // these settings belong together.
  gtk_label_set_lines(GTK_LABEL(label), 3);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  return label;
}

GtkWidget* preview(const std::string& text) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_name(scroller, kSharePreviewName);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  // Without horizontal scrolling the view's width counts towards the sheet's. The view therefore
  // wraps at words and, where one is too long for a line, inside it.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 180);
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 6);
  // Repaired first and measured afterwards, because the repair can lengthen the text and the cut
  // below needs valid UTF-8.
  std::string shown = displayable(text);
  if (shown.size() > kLongestPreviewBytes) {
    // Finds the last character that starts before the given pointer; the + 1 lets one starting
    // exactly at the limit count. If a three-byte character starts at byte 65535, the cut falls
    // there and drops it whole; if one starts at byte 65536, exactly 65536 bytes stay. As the text
    // is longer than the limit, the pointer reaches the terminating NUL at most.
    const gchar* cut = g_utf8_find_prev_char(shown.c_str(), shown.c_str() + kLongestPreviewBytes + 1);
    shown.resize(static_cast<std::size_t>(cut - shown.c_str()));
    shown += kPreviewCut;
  }
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), shown.data(),
                           static_cast<gint>(shown.size()));
  gtk_container_add(GTK_CONTAINER(scroller), view);
  return scroller;
}

// The box claims the body's spare height but keeps its natural size, so icon and label stand in
// the middle.
GtkWidget* nothing_to_share() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_widget_set_name(box, kShareNothingName);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(box, TRUE);
  GtkWidget* icon = gtk_image_new_from_icon_name("action-unavailable-symbolic", GTK_ICON_SIZE_DIALOG);
  gtk_style_context_add_class(gtk_widget_get_style_context(icon), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new("There is nothing to share.");
  set_heading_style(label);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  return box;
}

}  // namespace

GtkWidget* present_share_sheet(GtkWindow* parent, SuppliedShareData data, const ShareSheetTexts& texts) {
  GtkWidget* sheet = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, "title", "Share", "transient-for",
                                             parent, "modal", TRUE, "destroy-with-parent", TRUE, nullptr));
  gtk_widget_set_name(sheet, kShareSheetName);
  gtk_window_set_default_size(GTK_WINDOW(sheet), 480, data.text ? 420 : 260);
  gtk_window_set_position(GTK_WINDOW(sheet), GTK_WIN_POS_CENTER_ON_PARENT);

  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_widget_set_margin_start(body, kMargin);
  gtk_widget_set_margin_end(body, kMargin);
  gtk_widget_set_margin_top(body, kMargin);
  gtk_widget_set_margin_bottom(body, kMargin);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(sheet))), body, TRUE, TRUE, 0);

  GtkWidget* copy = nullptr;
  if (!data.text) {
    gtk_box_pack_start(GTK_BOX(body), nothing_to_share(), TRUE, TRUE, 0);
  } else {
    if (data.title) {
      GtkWidget* title = heading(*data.title);
      gtk_widget_set_name(title, kShareTitleName);
      gtk_box_pack_start(GTK_BOX(body), title, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(body), preview(*data.text), TRUE, TRUE, 0);

    GtkWidget* targets = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(targets), GTK_BUTTONBOX_EXPAND);
    gtk_box_set_homogeneous(GTK_BOX(targets), TRUE);
    copy = target_button(kShareCopyName, "edit-copy-symbolic", "_Copy", G_CALLBACK(on_copy_clicked), sheet);
    gtk_box_pack_start(GTK_BOX(targets), copy, TRUE, TRUE, 0);
    gtk_box_pack_start(
        GTK_BOX(targets),
        target_button(kShareEmailName, "mail-send-symbolic", "_E-mail", G_CALLBACK(on_email_clicked), sheet), TRUE,
        TRUE, 0);
    gtk_box_pack_start(
        GTK_BOX(targets),
        target_button(kShareSaveName, "document-save-symbolic", "_Save as File", G_CALLBACK(on_save_clicked), sheet),
        TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(body), targets, FALSE, FALSE, 0);
  }

  attach_owned(G_OBJECT(sheet), kStateKey,
               std::make_unique<SheetState>(
                   SheetState{std::move(data.title).value_or(""), std::move(data.text).value_or(""), texts}));
  // Escape and the header bar's close button end in a delete event; a dialog is
  // destroyed by default then, and every other response closes it too.
  g_signal_connect(sheet, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(sheet);
  // The first target starts with the focus, so Enter copies; the preview stays unselected.
  if (copy != nullptr) gtk_widget_grab_focus(copy);
  gtk_window_present(GTK_WINDOW(sheet));
  return sheet;
}

}  // namespace velmo::framework::gtk
