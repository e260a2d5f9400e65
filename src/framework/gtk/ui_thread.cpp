#include "framework/gtk/ui_thread.h"

#include <glib.h>

#include <memory>

#include "framework/platform.h"

namespace velmo::framework {

namespace gtk {

void post_to_main_context(Job job) {
  // Always queued (g_main_context_invoke would run the job at once on a thread that can
  // acquire the context). The destroy-notify frees a job that never ran.
  auto owned = std::make_unique<Job>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<Job> drop(static_cast<Job*>(data)); });
}

}  // namespace gtk

namespace {

class MainContextUiThread final : public UiThread {
 public:
  bool post(Job job) override {
    gtk::post_to_main_context(std::move(job));
    return true;
  }
};

}  // namespace

UiThreadRef platform::default_ui_thread() {
  // One poster for the process: every caller shares it.
  static const UiThreadRef ui_thread = std::make_shared<MainContextUiThread>();
  return ui_thread;
}

}  // namespace velmo::framework
