/* The least any WebKitGTK program pays to hand sound messages to a page: a plain window in
 * the shell's WebKitGTK setup (a web context of its own, a 1180x820 window) whose page reads
 * one custom-scheme response with response.body.getReader(). The body is a pipe: a thread of
 * its own writes a record (kind byte, 32-bit little-endian length, the bytes) every 1/RATE s,
 * and WebKit reads the pipe itself, so no code of this program runs per message on the UI
 * thread. The page splits the records and makes an ArrayBuffer of each message, as a page
 * must to hand it on. Beside it, "handed" feeds the same page from a body of its own whose
 * reads the UI thread answers: the thread posts each record to the UI thread, which copies it
 * into WebKit's waiting read (the shape of a body served by the UI thread). For reference the
 * same window can instead run a page with only a 20 ms timer, or an idle page. Measured from
 * outside by bench/hearing/measure.py (floor).
 *
 * Usage: hearing-floor-window stream|handed|timer|idle SECONDS [RATE [SIZE]]
 * After SECONDS it prints what the page received as one line of JSON and ends. */
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#define SCHEME "floor"

static const char stream_page[] =
    "<!doctype html><title>floor</title><script>\n"
    "window.__received = 0; window.__bytes = 0;\n"
    "(async () => {\n"
    "  const response = await fetch('" SCHEME
    "://localhost/stream', {method: 'POST', cache: 'no-store'});\n"
    "  const reader = response.body.getReader();\n"
    "  let held = null;\n"
    "  for (;;) {\n"
    "    const {done, value} = await reader.read();\n"
    "    if (done) return;\n"
    "    let bytes = value;\n"
    "    if (held !== null) {\n"
    "      bytes = new Uint8Array(held.byteLength + value.byteLength);\n"
    "      bytes.set(held, 0); bytes.set(value, held.byteLength); held = null;\n"
    "    }\n"
    "    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);\n"
    "    let offset = 0;\n"
    "    while (bytes.byteLength - offset >= 5) {\n"
    "      const length = view.getUint32(offset + 1, true);\n"
    "      if (bytes.byteLength - offset - 5 < length) break;\n"
    "      const start = bytes.byteOffset + offset + 5;\n"
    "      const message = bytes.buffer.slice(start, start + length);\n"
    "      window.__received++; window.__bytes += message.byteLength;\n"
    "      offset += 5 + length;\n"
    "    }\n"
    "    if (offset < bytes.byteLength) held = bytes.subarray(offset);\n"
    "  }\n"
    "})();\n"
    "</script>";

static const char timer_page[] =
    "<!doctype html><title>floor</title><script>\n"
    "window.__ticks = 0; setInterval(() => { window.__ticks++; }, 20);\n"
    "</script>";

static const char idle_page[] = "<!doctype html><title>floor</title>";

struct sender {
  int fd;             /* the pipe's writing end, or -1 to post records to the UI thread */
  GInputStream *body; /* the handed body, when fd is -1 */
  double rate;
  size_t size;
};

/* The handed body: WebKit's waiting read and the records not yet read, on the UI thread. */
typedef struct {
  GInputStream parent_instance;
  GTask *waiting;
  guint8 *buffer;
  gsize room;
  GByteArray *queued;
} HandedBody;
typedef struct {
  GInputStreamClass parent_class;
} HandedBodyClass;
G_DEFINE_TYPE(HandedBody, handed_body, G_TYPE_INPUT_STREAM)

static void handed_answer(HandedBody *body) {
  if (body->waiting == NULL || body->queued->len == 0) return;
  const gsize count = MIN(body->room, (gsize)body->queued->len);
  memcpy(body->buffer, body->queued->data, count);
  g_byte_array_remove_range(body->queued, 0, (guint)count);
  GTask *task = body->waiting;
  body->waiting = NULL;
  g_task_return_int(task, (gssize)count);
  g_object_unref(task);
}

static void handed_read_async(GInputStream *stream, void *buffer, gsize count, int priority, GCancellable *cancellable,
                              GAsyncReadyCallback callback, gpointer user_data) {
  HandedBody *body = (HandedBody *)stream;
  body->waiting = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(body->waiting, priority);
  body->buffer = buffer;
  body->room = count;
  handed_answer(body);
}

static gssize handed_read_finish(GInputStream *stream, GAsyncResult *result, GError **error) {
  (void)stream;
  return g_task_propagate_int(G_TASK(result), error);
}

static void handed_body_finalize(GObject *object) {
  g_byte_array_unref(((HandedBody *)object)->queued);
  G_OBJECT_CLASS(handed_body_parent_class)->finalize(object);
}

static void handed_body_class_init(HandedBodyClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = handed_body_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_async = handed_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = handed_read_finish;
}

static void handed_body_init(HandedBody *body) { body->queued = g_byte_array_new(); }

struct handed_record {
  GInputStream *body;
  GBytes *bytes;
};

static gboolean handed_arrived(gpointer data) {
  struct handed_record *record = data;
  HandedBody *body = (HandedBody *)record->body;
  gsize size = 0;
  const guint8 *bytes = g_bytes_get_data(record->bytes, &size);
  g_byte_array_append(body->queued, bytes, (guint)size);
  handed_answer(body);
  g_bytes_unref(record->bytes);
  g_object_unref(record->body);
  g_free(record);
  return G_SOURCE_REMOVE;
}

/* Writes one record every 1/rate s on absolute deadlines until the reader goes. */
static gpointer send_records(gpointer data) {
  struct sender *sender = data;
  uint8_t *record = g_malloc0(5 + sender->size);
  const uint32_t length = (uint32_t)sender->size;
  record[1] = (uint8_t)length;
  record[2] = (uint8_t)(length >> 8);
  record[3] = (uint8_t)(length >> 16);
  record[4] = (uint8_t)(length >> 24);
  struct timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  const long step = (long)(1e9 / sender->rate);
  for (uint8_t counter = 0;; ++counter) {
    memset(record + 5, counter, sender->size);
    if (sender->fd < 0) {
      struct handed_record *handed = g_new(struct handed_record, 1);
      handed->body = g_object_ref(sender->body);
      handed->bytes = g_bytes_new(record, 5 + sender->size);
      g_idle_add(handed_arrived, handed);
    }
    size_t written = sender->fd < 0 ? 5 + sender->size : 0;
    while (written < 5 + sender->size) {
      const ssize_t n = write(sender->fd, record + written, 5 + sender->size - written);
      if (n <= 0) goto out;
      written += (size_t)n;
    }
    due.tv_nsec += step;
    while (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      due.tv_sec += 1;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
  }
out:
  if (sender->fd >= 0) close(sender->fd);
  g_free(record);
  return NULL;
}

static struct sender the_sender;
static gboolean handed;

static void on_request(WebKitURISchemeRequest *request, gpointer user_data) {
  (void)user_data;
  int fds[2] = {-1, -1};
  if (strcmp(webkit_uri_scheme_request_get_path(request), "/stream") != 0 || (!handed && pipe(fds) != 0)) {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such body");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream *body = handed ? g_object_new(handed_body_get_type(), NULL) : g_unix_input_stream_new(fds[0], TRUE);
  the_sender.body = handed ? g_object_ref(body) : NULL;
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(body, -1);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
  the_sender.fd = fds[1];
  g_thread_unref(g_thread_new("sender", send_records, &the_sender));
}

static void on_reported(GObject *view, GAsyncResult *result, gpointer user_data) {
  (void)user_data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == NULL) {
    fprintf(stderr, "cannot read the page: %s\n", error->message);
    g_error_free(error);
    exit(1);
  }
  char *text = jsc_value_to_string(value);
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  g_object_unref(value);
  gtk_main_quit();
}

static gboolean report(gpointer view) {
  static const char script[] =
      "JSON.stringify({received: window.__received || 0, bytes: window.__bytes || 0, ticks: window.__ticks || 0})";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, NULL, NULL, NULL, on_reported, NULL);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 5) {
    fprintf(stderr, "usage: %s stream|handed|timer|idle SECONDS [RATE [SIZE]]\n", argv[0]);
    return 2;
  }
  handed = strcmp(argv[1], "handed") == 0;
  const char *page = strcmp(argv[1], "stream") == 0 || handed ? stream_page
                     : strcmp(argv[1], "timer") == 0          ? timer_page
                     : strcmp(argv[1], "idle") == 0           ? idle_page
                                                              : NULL;
  const double seconds = atof(argv[2]);
  the_sender.rate = argc > 3 ? atof(argv[3]) : 50.0;
  the_sender.size = argc > 4 ? (size_t)atol(argv[4]) : 1920;
  if (page == NULL || seconds <= 0 || the_sender.rate <= 0) {
    fprintf(stderr, "usage: %s stream|handed|timer|idle SECONDS [RATE [SIZE]]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_new();
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
  webkit_web_context_register_uri_scheme(context, SCHEME, on_request, NULL, NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, SCHEME "://localhost/");
  g_timeout_add((guint)(seconds * 1000), report, view);

  gtk_main();
  return 0;
}
