#include "framework/message_box.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "framework/gtk/ui_thread.h"
#include "framework/gtk/webview_window_gtk.h"
#include "support/oneshot.h"

namespace velmo::framework {

namespace {

// The answer when the box could not be shown or was torn down unanswered: a notice
// counts as seen, a question as declined.
MessageBoxAnswer unanswered(MessageBoxButtons buttons) {
  return buttons == MessageBoxButtons::ok ? MessageBoxAnswer::ok : MessageBoxAnswer::no;
}

MessageBoxAnswer answer_for(gint response, MessageBoxButtons buttons) {
  if (buttons == MessageBoxButtons::ok) return MessageBoxAnswer::ok;
  return response == GTK_RESPONSE_YES ? MessageBoxAnswer::yes : MessageBoxAnswer::no;
}

// The UI thread is the process's main thread, which runs the event loop; a thread that
// owns the default main context (inside the loop) counts as well.
bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()) || syscall(SYS_gettid) == getpid(); }

GtkWidget* make_dialog(const std::string& caption, const std::string& text, MessageBoxButtons buttons) {
  const GtkButtonsType button_set = buttons == MessageBoxButtons::ok ? GTK_BUTTONS_OK : GTK_BUTTONS_YES_NO;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO, button_set, "%s", text.c_str());
  // GTK 3's message dialog draws no icon for its message type, so the information icon is
  // set as its image. Setting an image resets the type, which gives the box its role and
  // style, so the type is set again afterwards.
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
  gtk_widget_show(icon);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set(dialog, "message-type", GTK_MESSAGE_INFO, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // The type names the box for screen readers ("Information"); the box's name is its title.
  atk_object_set_name(gtk_widget_get_accessible(dialog), caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Over the program's window when it is shown, so that the desktop places it there; before
  // the window exists (at start-up) the box stands alone in the middle of the screen.
  if (GtkWindow* parent = gtk::shown_webview_window()) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  }
  const gint default_response = buttons == MessageBoxButtons::ok ? GTK_RESPONSE_OK : GTK_RESPONSE_NO;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
  // Enter activates the focused button, so the default button also takes the focus.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), default_response));
  return dialog;
}

MessageBoxAnswer run_in_place(const std::string& caption, const std::string& text, MessageBoxButtons buttons) {
  if (gdk_display_get_default() == nullptr) return unanswered(buttons);
  GtkWidget* dialog = make_dialog(caption, text, buttons);
  gtk_window_present(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return answer_for(response, buttons);
}

// Shows the box without blocking the UI thread and sends the answer once it is closed.
// If the dialog is destroyed unanswered, the sender goes with it and the caller learns so.
void show_and_answer(const std::string& caption, const std::string& text, MessageBoxButtons buttons,
                     oneshot::Sender<MessageBoxAnswer> answer) {
  if (gdk_display_get_default() == nullptr) return;  // dropping the sender answers unanswered()
  struct Pending {
    MessageBoxButtons buttons;
    oneshot::Sender<MessageBoxAnswer> answer;
  };
  GtkWidget* dialog = make_dialog(caption, text, buttons);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto& pending = *static_cast<Pending*>(data);
        std::move(pending.answer).send(answer_for(response, pending.buttons));
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      std::make_unique<Pending>(Pending{buttons, std::move(answer)}).release(),
      +[](gpointer data, GClosure* /*closure*/) { std::unique_ptr<Pending> drop(static_cast<Pending*>(data)); },
      G_CONNECT_DEFAULT);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

MessageBoxAnswer show_message_box(std::string_view caption, std::string_view text, MessageBoxButtons buttons) {
  std::string caption_text(caption);
  std::string message(text);
  if (on_ui_thread()) return run_in_place(caption_text, message, buttons);
  auto [sender, receiver] = oneshot::make_channel<MessageBoxAnswer>();
  gtk::post_to_main_context(
      [caption_text = std::move(caption_text), message = std::move(message), buttons,
       sender = std::move(sender)]() mutable { show_and_answer(caption_text, message, buttons, std::move(sender)); });
  return receiver.wait().value_or(unanswered(buttons));
}

}  // namespace velmo::framework
