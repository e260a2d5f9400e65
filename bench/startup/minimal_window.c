/* The smallest WebKitGTK window that loads one remote page: the baseline against which the
 * shell's start-up time and memory are measured. It does what any WebKitGTK program must do
 * to show an https page from a development server (trust its certificate for that host) and
 * nothing else.
 *
 * Usage: startup-minimal-window ADDRESS [CERTIFICATE_PEM HOST] */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget *window, gpointer user_data) {
  (void)window;
  (void)user_data;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 4) {
    g_printerr("usage: %s ADDRESS [CERTIFICATE_PEM HOST]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_get_default();
  if (argc == 4) {
    GError *error = NULL;
    GTlsCertificate *certificate = g_tls_certificate_new_from_file(argv[2], &error);
    if (certificate == NULL) {
      g_printerr("%s: %s\n", argv[2], error->message);
      g_error_free(error);
      return 1;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[3]);
    g_object_unref(certificate);
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
  gtk_window_set_title(GTK_WINDOW(window), "minimal window");
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);

  GtkWidget *web_view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), web_view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), argv[1]);
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
