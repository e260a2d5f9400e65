// The GTK share sheet on a real display: what it shows, and what its targets do.
#include "framework/share_sheet.h"

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "framework/gtk/share_sheet_window.h"
#include "framework/gtk/share_targets.h"

namespace velmo::framework {
namespace {

using namespace std::chrono_literals;

// A hang guard, not a speed goal.
constexpr auto kHangGuard = 30s;

const ShareSheetTexts kTexts{"Untitled notes", "The text could not be saved"};

// Runs the default main context on the calling thread until `done` holds, and returns false once
// kHangGuard has passed. The condition is tested before any dispatch, so one that already holds
// costs no iteration.
template <class Predicate>
bool pump_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, so the condition and the deadline are both looked at again
    // after each dispatch. The short sleep, taken when nothing was ready, keeps the wait from
    // using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Dispatches what is ready now and stops at the first iteration that finds nothing. It does not
// wait for events still on their way; a test that needs a certain state uses pump_until().
void pump_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Depth-first search that counts `root` itself and returns the first match in child order. The
// tests also use the nullptr result to show that a widget is absent from the sheet.
GtkWidget* find_named(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_named(GTK_WIDGET(child->data), name);
  }
  // The caller owns the list cells but not the widgets in them, so the list is freed without
  // releasing its contents.
  g_list_free(children);
  return found;
}

GtkWidget* toplevel_named(const char* name) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    // GTK may still list a window while it is being destroyed, so such windows are skipped. That
    // matters when a new sheet replaces an old one of the same name. With several live matches the
    // last one listed wins.
    if (g_strcmp0(gtk_widget_get_name(window), name) == 0 && !gtk_widget_in_destruction(window)) found = window;
  }
  g_list_free(toplevels);
  return found;
}

std::string preview_text(GtkWidget* sheet) {
  GtkWidget* scroller = find_named(sheet, gtk::kSharePreviewName);
  if (scroller == nullptr) return "<no preview>";
  // The named widget is the scrolling container; the text view is its single child.
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(scroller))));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // TRUE includes text hidden by tags, so nothing in the buffer goes unnoticed. The return
  // statement copies the characters into a std::string before g_autofree releases them.
  g_autofree gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  return text;
}

// The bytes a client asking the CLIPBOARD selection for UTF8_STRING gets.
std::string clipboard_text() {
  // This waits by running the main loop, so other pending callbacks can be dispatched in the
  // meantime. Asking for one target and taking its raw bytes keeps text conversion out of the
  // comparison.
  GtkSelectionData* contents = gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                                               gdk_atom_intern_static_string("UTF8_STRING"));
  if (contents == nullptr) return "<nothing on the clipboard>";
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(contents, &length);
  // Built from pointer and length, so the result does not end at the first NUL byte.
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  gtk_selection_data_free(contents);
  return text;
}

// Binary mode keeps line breaks as they are on disk. A file that can't be opened reads as "", so a
// comparison with non-empty text fails for a missing file too.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Notices when a widget is destroyed; made before the action that should destroy it.
class DestructionWatch {
 public:
  explicit DestructionWatch(GtkWidget* widget) : watched_(G_OBJECT(widget)) {
    // GObject writes null into watched_ when the widget is disposed, which gtk_widget_destroy()
    // brings about even while others hold references to it. The watch takes no reference, so it
    // doesn't prolong the widget's life.
    g_object_add_weak_pointer(watched_, reinterpret_cast<gpointer*>(&watched_));
  }
  ~DestructionWatch() {
    // A widget that is still alive knows the address of this member and would later write into
    // dead storage, so the address is withdrawn first.
    if (watched_ != nullptr) g_object_remove_weak_pointer(watched_, reinterpret_cast<gpointer*>(&watched_));
  }
  // The registration is tied to this object's address; a copy would hold a pointer that GObject
  // doesn't know to clear.
  DestructionWatch(const DestructionWatch&) = delete;
  DestructionWatch& operator=(const DestructionWatch&) = delete;

  // Waits rather than takes a snapshot: destruction that happens in a later main loop iteration
  // counts as well.
  bool destroyed() {
    return pump_until([&] { return watched_ == nullptr; });
  }

 private:
  GObject* watched_;
};

class SheetForWindow : public ::testing::Test {
 protected:
  Runtime runtime{1};
  void SetUp() override {
    parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(parent), 900, 700);
    gtk_widget_show(parent);
    handle = NativeWindow{parent};
  }

  void TearDown() override {
    gtk_widget_destroy(parent);
    pump_pending();
  }

  // Shows the sheet for the test's window and waits until it is on screen.
  GtkWidget* show_sheet(std::string title, std::string text) {
    EXPECT_TRUE(show_share_sheet(handle, ShareData{std::move(title), std::move(text)}, kTexts, runtime).has_value());
    return mapped_sheet();
  }

  static GtkWidget* mapped_sheet() {
    GtkWidget* sheet = toplevel_named(gtk::kShareSheetName);
    EXPECT_NE(sheet, nullptr);
    if (sheet != nullptr) {
      EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(sheet); }));
    }
    return sheet;
  }

  GtkWidget* parent = nullptr;
  NativeWindow handle;
  const std::string shared_title = "  Weekly sync \xE2\x80\x94 design  ";
  // Leading and trailing blanks, a tab and both kinds of line break are here so that trimming or
  // newline conversion anywhere on the way changes the comparison.
  const std::string shared_text = "\n  Decisions:\r\n\t- ship the share sheet\n- caf\xC3\xA9 at 10  \n";
};

TEST_F(SheetForWindow, ShowsTheTitleAndTheUntrimmedTextAndCopiesExactlyTheText) {
  GtkWidget* sheet = show_sheet(shared_title, shared_text);
  ASSERT_NE(sheet, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sheet)), "Share");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(sheet)), GTK_WINDOW(parent));
  GtkWidget* heading = find_named(sheet, gtk::kShareTitleName);
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(heading))), shared_title);
  EXPECT_EQ(preview_text(sheet), shared_text);
  EXPECT_EQ(find_named(sheet, gtk::kShareNothingName), nullptr);

  GtkWidget* copy = find_named(sheet, gtk::kShareCopyName);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(find_named(sheet, gtk::kShareEmailName), nullptr);
  EXPECT_NE(find_named(sheet, gtk::kShareSaveName), nullptr);
  DestructionWatch sheet_watch(sheet);
  gtk_button_clicked(GTK_BUTTON(copy));
  EXPECT_TRUE(sheet_watch.destroyed());

  EXPECT_EQ(clipboard_text(), shared_text);
}

// Only the beginning of a long text is laid out in the preview; the targets get all of it.
TEST_F(SheetForWindow, ALongTextIsPreviewedInPartAndCopiedWhole) {
  std::string long_text;
  while (long_text.size() < 200 * 1024) long_text += "caf\xC3\xA9 \xE2\x82\xAC ";
  GtkWidget* sheet = show_sheet(shared_title, long_text);
  ASSERT_NE(sheet, nullptr);
  const std::string preview = preview_text(sheet);
  const std::string cut = gtk::kPreviewCut;
  ASSERT_GT(preview.size(), cut.size());
  ASSERT_LT(preview.size(), long_text.size());
  EXPECT_TRUE(preview.ends_with(cut));
  const std::string beginning = preview.substr(0, preview.size() - cut.size());
  EXPECT_GT(beginning.size(), 60u * 1024);
  EXPECT_TRUE(long_text.starts_with(beginning));
  EXPECT_TRUE(g_utf8_validate(beginning.data(), static_cast<gssize>(beginning.size()), nullptr));

  DestructionWatch sheet_watch(sheet);
  gtk_button_clicked(GTK_BUTTON(find_named(sheet, gtk::kShareCopyName)));
  EXPECT_TRUE(sheet_watch.destroyed());
  EXPECT_EQ(clipboard_text(), long_text);
}

TEST_F(SheetForWindow, SaysThereIsNothingToShareAndOffersNoTargetWhenNothingIsSupplied) {
  (void)gtk::present_share_sheet(GTK_WINDOW(parent), gtk::SuppliedShareData{}, kTexts);
  GtkWidget* sheet = mapped_sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sheet)), "Share");
  EXPECT_NE(find_named(sheet, gtk::kShareNothingName), nullptr);
  for (const char* target : {gtk::kShareCopyName, gtk::kShareEmailName, gtk::kShareSaveName}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(find_named(sheet, target), nullptr);
  }
  DestructionWatch sheet_watch(sheet);
  gtk_window_close(GTK_WINDOW(sheet));
  EXPECT_TRUE(sheet_watch.destroyed());
}

TEST_F(SheetForWindow, SaveWritesExactlyTheTextToTheChosenFile) {
  GtkWidget* sheet = show_sheet(shared_title, shared_text);
  ASSERT_NE(sheet, nullptr);
  DestructionWatch sheet_watch(sheet);
  gtk_button_clicked(GTK_BUTTON(find_named(sheet, gtk::kShareSaveName)));
  EXPECT_TRUE(sheet_watch.destroyed());

  GtkWidget* chooser = toplevel_named(gtk::kShareSaveChooserName);
  ASSERT_NE(chooser, nullptr);
  g_autofree gchar* suggested = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(suggested, "Weekly sync \xE2\x80\x94 design.txt");

  g_autofree gchar* folder = g_dir_make_tmp("share-sheet-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  const std::string path = std::string(folder) + "/notes.txt";
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "notes.txt");
  pump_pending();
  DestructionWatch chooser_watch(chooser);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(chooser_watch.destroyed());

  EXPECT_EQ(read_file(path), shared_text);
  g_remove(path.c_str());
  g_rmdir(folder);
}

// A new sheet for the same window replaces the open one, and shows only its own notes.
TEST_F(SheetForWindow, ASecondSheetReplacesTheOpenOne) {
  GtkWidget* first = show_sheet("First", "once");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(preview_text(first), "once");
  DestructionWatch first_watch(first);
  GtkWidget* second = show_sheet("Second", "twice");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first_watch.destroyed());
  EXPECT_EQ(preview_text(second), "twice");
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(find_named(second, gtk::kShareTitleName)))), "Second");
}

TEST_F(SheetForWindow, ABadHandleIsRefused) {
  EXPECT_FALSE(show_share_sheet(NativeWindow{}, ShareData{shared_title, shared_text}, kTexts, runtime).has_value());
  GtkWidget* not_a_window = gtk_label_new("label");
  g_object_ref_sink(not_a_window);
  const auto refused =
      show_share_sheet(NativeWindow{not_a_window}, ShareData{shared_title, shared_text}, kTexts, runtime);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ShareSheetError::invalid_window);
  g_object_unref(not_a_window);
  EXPECT_EQ(toplevel_named(gtk::kShareSheetName), nullptr);
}

TEST(ShareTargets, MailtoAddressEncodesSubjectAndBodyPerRfc6068) {
  struct Case {
    std::string subject;
    std::string body;
    std::string address;
  };
  // Line breaks differ by field: in the subject each becomes one space, in the body CRLF, LF and a
  // lone CR all become %0D%0A. Other characters are escaped byte by byte, and an empty body keeps
  // its "&body=".
  const Case cases[] = {
      {"Notes", "Hello", "mailto:?subject=Notes&body=Hello"},
      {"  a&b=c?d#e%f  ", "x+y/z", "mailto:?subject=%20%20a%26b%3Dc%3Fd%23e%25f%20%20&body=x%2By%2Fz"},
      {"Caf\xC3\xA9", "\xE2\x82\xAC", "mailto:?subject=Caf%C3%A9&body=%E2%82%AC"},
      {"one\r\ntwo\nthree", "a\nb\r\nc\rd", "mailto:?subject=one%20two%20three&body=a%0D%0Ab%0D%0Ac%0D%0Ad"},
      {"unreserved-._~", "", "mailto:?subject=unreserved-._~&body="},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.subject + " | " + row.body);
    EXPECT_EQ(gtk::mailto_address(row.subject, row.body), row.address);
  }
}

TEST(ShareTargets, SuggestedFileNameIsASingleSafeName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Weekly sync", "Weekly sync.txt"},
      {"  ../../etc/passwd", "etc passwd.txt"},
      {"a/b\\c\td\ne", "a b c d e.txt"},
      {"...", "Untitled notes.txt"},
      {"/\t\n", "Untitled notes.txt"},
      {"\xE3\x80\x80", "\xE3\x80\x80.txt"},
      {std::string(300, 'x'), std::string(200, 'x') + ".txt"},
      {std::string(199, 'x') + "\xC3\xA9", std::string(199, 'x') + ".txt"},
  };
  for (const auto& [title, name] : cases) {
    SCOPED_TRACE(title);
    EXPECT_EQ(gtk::suggested_file_name(title, "Untitled notes"), name);
  }
}

TEST(ShareTargets, SaveTextFileWritesTheBytesAndReportsAFailure) {
  g_autofree gchar* folder = g_dir_make_tmp("share-save-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  const std::string path = std::string(folder) + "/notes.txt";
  // The explicit length is needed because the literal holds a NUL: 21 bytes before it, the NUL
  // itself and 16 after it make 38.
  const std::string bytes("no newline at the end\0and a NUL inside", 38);
  // The old content is 47 bytes, so a save that failed to truncate would leave 9 of them behind.
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "older and much longer content than the new text", -1, nullptr));
  ASSERT_TRUE(gtk::save_text_file(path, bytes).has_value());
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_FALSE(gtk::save_text_file(std::string(folder) + "/missing/notes.txt", bytes).has_value());
  g_remove(path.c_str());
  g_rmdir(folder);
}

}  // namespace
}  // namespace velmo::framework

// Font configuration keeps caches for the life of the process; LeakSanitizer would count
// them against every test that draws text.
extern "C" const char* __lsan_default_suppressions();  // NOLINT
// The leak checker finds this hook by its exact C name, hence the C linkage.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Unlike gtk_init(), this returns when no display can be opened, so the run ends with a message
  // and a failing status.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display to open the share sheet on\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
