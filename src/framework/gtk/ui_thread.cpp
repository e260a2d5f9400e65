#include "framework/ui_thread.h"

#include <glib.h>

#include <memory>

namespace velmo::framework {

void run_on_ui_thread(Job job) {
  // Always queued on the default context, which the GTK main loop runs on the UI thread
  // (g_main_context_invoke would run the job at once on a thread that can acquire the
  // context). The destroy-notify frees a job that never ran, so a dropped job releases
  // what it owns.
  auto owned = std::make_unique<Job>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<Job> drop(static_cast<Job*>(data)); });
}

}  // namespace velmo::framework
