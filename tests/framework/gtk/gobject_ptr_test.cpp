/*
 * Checks the lifetime rules of the two GObject wrappers, using a GCancellable as a cheap object
 * that has a signal. Signal tests watch the use count of a shared counter captured by the handler,
 * which tells when the closure is freed, while the pointer test reads the object's own reference
 * count. A temporary GLib log handler turns a wrong disconnect into a countable warning.
 */
#include "framework/gtk/gobject_ptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

namespace velmo::framework::gtk {
namespace {

// Counts GLib warnings (such as disconnecting a handler that is gone) while it lives.
class WarningCounter {
 public:
  WarningCounter() {
    // GLib keeps the address of count_ until the destructor puts the previous handler back, so the
    // counter must stay where it was built.
    previous_ = g_log_set_default_handler(
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer data) { ++*static_cast<int*>(data); }, &count_);
  }
  ~WarningCounter() { g_log_set_default_handler(previous_, nullptr); }
  [[nodiscard]] int count() const { return count_; }

 private:
  int count_ = 0;
  GLogFunc previous_ = nullptr;
};

SignalConnection count_cancellations(GCancellable* cancellable, std::shared_ptr<int> calls) {
  return SignalConnection::connect(cancellable, "cancelled",
                                   UniqueFunction<void(GCancellable*)>([calls](GCancellable*) { ++*calls; }));
}

TEST(SignalConnection, HandlerRunsUntilDisconnectedAndIsFreedWithTheClosure) {
  auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  auto calls = std::make_shared<int>(0);
  {
    SignalConnection connection = count_cancellations(cancellable.get(), calls);
    // One reference is the test's and one is the handler's copy.
    EXPECT_EQ(calls.use_count(), 2);
    // The connection moves while the handler stays connected, so the cancel below still reaches
    // it, and leaving the scope must disconnect it once.
    SignalConnection moved = std::move(connection);
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(*calls, 1);
  }
  EXPECT_EQ(calls.use_count(), 1) << "the destroy-notify freed the handler";
  // Cancelling an already cancelled object emits nothing, so without the reset the next cancel
  // would prove nothing about the handler.
  g_cancellable_reset(cancellable.get());
  g_cancellable_cancel(cancellable.get());
  EXPECT_EQ(*calls, 1);
}

TEST(SignalConnection, ObjectDisposedFirstLeavesNothingToDisconnect) {
  auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  auto calls = std::make_shared<int>(0);
  WarningCounter warnings;
  {
    SignalConnection connection = count_cancellations(cancellable.get(), calls);
    // What gtk_widget_destroy does to a widget: dispose drops every handler.
    g_object_run_dispose(G_OBJECT(cancellable.get()));
    // Dispose has freed the handler while the connection object still lives; its destructor then
    // runs at the end of this scope and must not disconnect again.
    EXPECT_EQ(calls.use_count(), 1);
  }
  EXPECT_EQ(warnings.count(), 0);
}

TEST(GObjectPtr, OwnsOneReferenceAndMovesIt) {
  GCancellable* raw = g_cancellable_new();
  g_object_ref(raw);  // the test's own reference, to watch the count
  {
    auto owner = GObjectPtr<GCancellable>::adopt(raw);
    auto second = GObjectPtr<GCancellable>::ref(raw);
    // The test's reference, the adopted one and the one added by ref() make 3. The move below
    // keeps it at 3, and leaving the scope drops two.
    EXPECT_EQ(G_OBJECT(raw)->ref_count, 3U);
    GObjectPtr<GCancellable> moved = std::move(owner);
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_EQ(G_OBJECT(raw)->ref_count, 3U);
  }
  EXPECT_EQ(G_OBJECT(raw)->ref_count, 1U);
  g_object_unref(raw);
}

}  // namespace
}  // namespace velmo::framework::gtk
