/*
 * Drives real GTK message boxes on a virtual X display and checks both how they look and what they
 * answer. In the parameterised test a worker thread asks for the box while the test thread runs
 * the main loop, finds the dialog among the toplevels, inspects it, closes it in one of several
 * ways and waits for the worker's answer. The last test calls from the UI thread itself, where a
 * timer has to press the key because the call blocks. Keys come from xdotool, so the box must be
 * the active window before one is sent.
 */
#include "framework/message_box.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/test_processes.h"

namespace velmo::framework {
namespace {

constexpr const char* caption = "Velmo updates";

// GTK runs once per process, on an Xvfb display of the test process's own that lives
// until the process ends.
void use_virtual_display() {
  // Declared before the flag so that the display exists when the initialiser below reads its name;
  // as statics, both are set up by the first caller and reused by later tests.
  static const testing::VirtualDisplay display;
  static const bool initialised = [] {
    // The environment has to be set before gtk_init_check, which opens the display it names.
    g_setenv("DISPLAY", display.name().c_str(), TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GDK_BACKEND", "x11", TRUE);
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  ASSERT_TRUE(initialised);
}

// Returns a borrowed pointer, or null when no message dialog is mapped. Requiring a mapped one
// skips dialogs that exist but aren't on screen yet or have been hidden.
GtkMessageDialog* shown_message_box() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* node = toplevels; node != nullptr; node = node->next) {
    if (GTK_IS_MESSAGE_DIALOG(node->data) && gtk_widget_get_mapped(GTK_WIDGET(node->data))) {
      found = GTK_MESSAGE_DIALOG(node->data);
    }
  }
  // Frees the list only; the toplevels belong to GTK.
  g_list_free(toplevels);
  return found;
}

// The icon names of the images the user sees in `widget`: mapped, drawn from an icon name.
void collect_shown_icons(GtkWidget* widget, std::vector<std::string>& names) {
  // An unmapped container hides its children as well, so the whole branch is skipped.
  if (!gtk_widget_get_mapped(widget)) return;
  if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
    // The name stays owned by the image, so it is copied into the vector and not freed.
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(widget), &name, nullptr);
    if (name != nullptr) names.emplace_back(name);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* node = children; node != nullptr; node = node->next) {
      collect_shown_icons(GTK_WIDGET(node->data), names);
    }
    g_list_free(children);
  }
}

// Runs the UI thread's loop until `done`, waking at least every 20 ms to look again.
template <class Done>
void run_ui_until(Done done) {
  // The loop below blocks until some source is ready, and a condition such as a window becoming
  // active needs a fresh look even if no other event follows; the timer guarantees one.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

enum class Closing { return_key, escape_key, alt_y, alt_n, window_close };

struct Case {
  const char* name;
  MessageBoxButtons buttons;
  Closing closing;
  MessageBoxAnswer expected;
};

void close_box(GtkMessageDialog* dialog, Closing closing) {
  // Checks only that xdotool succeeded; the dialog handles the key later, when the caller runs the
  // main loop again.
  const auto press = [](const char* key) { EXPECT_EQ(testing::run_program({"xdotool", "key", key}), 0); };
  switch (closing) {
    case Closing::return_key:
      return press("Return");
    case Closing::escape_key:
      return press("Escape");
    case Closing::alt_y:
      return press("alt+y");
    case Closing::alt_n:
      return press("alt+n");
    case Closing::window_close:
      return gtk_window_close(GTK_WINDOW(dialog));  // as the window manager's close
  }
}

class MessageBoxFromWorker : public ::testing::TestWithParam<Case> {};

TEST_P(MessageBoxFromWorker, ShowsTheBoxAndAnswersHowItWasClosed) {
  use_virtual_display();
  const Case& c = GetParam();
  const std::string text = "Velmo 0.2.0 is available. Download it now?";
  std::atomic<bool> answered{false};
  std::optional<MessageBoxAnswer> answer;
  // The worker writes the plain optional before it sets the atomic flag, and the test reads it
  // only after the join, so the two threads never touch it at once.
  std::thread worker([&] {
    answer = show_message_box(caption, text, c.buttons);
    answered = true;
    // Setting the flag is no event for GLib, so this wakes the waiting loop at once instead of at
    // its next tick.
    g_main_context_wakeup(nullptr);
  });
  GtkMessageDialog* dialog = nullptr;
  // Being mapped isn't enough: a key sent before the window is active could miss it.
  run_ui_until([&] { return (dialog = shown_message_box()) != nullptr && gtk_window_is_active(GTK_WINDOW(dialog)); });

  GtkWindow* window = GTK_WINDOW(dialog);
  EXPECT_STREQ(gtk_window_get_title(window), caption);
  EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
  EXPECT_FALSE(gtk_window_get_modal(window));  // the program's other windows stay usable
  // g_object_get hands back a copy of the text, which is why it is freed after the comparison.
  gchar* shown_text = nullptr;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "text", &shown_text, "message-type", &type, nullptr);
  EXPECT_EQ(shown_text, text);
  g_free(shown_text);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  std::vector<std::string> icons;
  collect_shown_icons(GTK_WIDGET(dialog), icons);
  EXPECT_EQ(icons, std::vector<std::string>{"dialog-information"});  // the information icon, and no other

  GtkDialog* box = GTK_DIALOG(dialog);
  // No button stands for cancel or close, so the answers expected for Escape and for closing the
  // window can't come from a button of that kind.
  EXPECT_EQ(gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_CANCEL), nullptr);
  EXPECT_EQ(gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_CLOSE), nullptr);
  GtkWidget* ok = gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_OK);
  GtkWidget* yes = gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_YES);
  GtkWidget* no = gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_NO);
  // A question starts on its No button, so pressing Return without reading declines:
  // QuestionReturn expects no.
  GtkWidget* default_button = c.buttons == MessageBoxButtons::ok ? ok : no;
  if (c.buttons == MessageBoxButtons::ok) {
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(yes, nullptr);
    EXPECT_EQ(no, nullptr);
  } else {
    EXPECT_EQ(ok, nullptr);
    EXPECT_NE(yes, nullptr);
    EXPECT_NE(no, nullptr);
  }
  ASSERT_NE(default_button, nullptr);
  EXPECT_EQ(gtk_window_get_default_widget(window), default_button);
  EXPECT_EQ(gtk_window_get_focus(window), default_button);

  close_box(dialog, c.closing);
  // The loop must keep running here, since the key press and the closing of the box are handled on
  // this thread; joining first would block it.
  run_ui_until([&] { return answered.load(); });
  worker.join();
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(shown_message_box(), nullptr);  // the box is gone
}

// A notice answers ok however it is closed. A question answers yes only for Alt+Y; Return, Escape,
// Alt+N and closing the window all give no.
INSTANTIATE_TEST_SUITE_P(
    Closings, MessageBoxFromWorker,
    ::testing::Values(Case{"NoticeReturn", MessageBoxButtons::ok, Closing::return_key, MessageBoxAnswer::ok},
                      Case{"NoticeEscape", MessageBoxButtons::ok, Closing::escape_key, MessageBoxAnswer::ok},
                      Case{"NoticeClosed", MessageBoxButtons::ok, Closing::window_close, MessageBoxAnswer::ok},
                      Case{"QuestionReturn", MessageBoxButtons::yes_no, Closing::return_key, MessageBoxAnswer::no},
                      Case{"QuestionAltY", MessageBoxButtons::yes_no, Closing::alt_y, MessageBoxAnswer::yes},
                      Case{"QuestionAltN", MessageBoxButtons::yes_no, Closing::alt_n, MessageBoxAnswer::no},
                      Case{"QuestionEscape", MessageBoxButtons::yes_no, Closing::escape_key, MessageBoxAnswer::no},
                      Case{"QuestionClosed", MessageBoxButtons::yes_no, Closing::window_close, MessageBoxAnswer::no}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// At start-up the box is shown on the UI thread before its event loop runs, and blocks there.
TEST(MessageBoxOnUiThread, RunsInPlaceAndAnswers) {
  use_virtual_display();
  struct Watch {
    bool pressed = false;
    std::string title;
  } watch;
  // The timer is set before the blocking call and fires inside the loop that show_message_box
  // runs, the one place where this thread can still act.
  const guint poll = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& seen = *static_cast<Watch*>(data);
        GtkMessageDialog* dialog = shown_message_box();
        // Tries again at the next tick until the box is up and active, then presses once and
        // removes itself.
        if (dialog == nullptr || !gtk_window_is_active(GTK_WINDOW(dialog))) return G_SOURCE_CONTINUE;
        seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
        seen.pressed = testing::run_program({"xdotool", "key", "Return"}) == 0;
        return G_SOURCE_REMOVE;
      },
      &watch);
  const MessageBoxAnswer answer =
      show_message_box(caption, "The downloaded update couldn't be installed.", MessageBoxButtons::yes_no);
  if (!watch.pressed) g_source_remove(poll);
  EXPECT_TRUE(watch.pressed);
  EXPECT_EQ(watch.title, caption);
  // Return picks the default No button here too, as it does when a worker asks.
  EXPECT_EQ(answer, MessageBoxAnswer::no);
}

}  // namespace
}  // namespace velmo::framework
