#include "framework/gtk/channel_body.h"

#include <span>
#include <utility>

#include "framework/gtk/ui_thread.h"

namespace velmo::framework::gtk {

namespace {

// The read that WebKit waits on, with the handler that learns of its cancellation.
struct PendingRead {
  GTask* task = nullptr;  // owned: one reference, given up when the read is answered
  GCancellable* cancellable = nullptr;
  gulong cancelled_handler = 0;
};

struct BodyState {
  std::unique_ptr<ipc::ChannelStream> stream;
  PendingRead pending;
  std::uint64_t reads = 0;  // numbers the reads, so that a late cancellation finds its own
};

}  // namespace

}  // namespace velmo::framework::gtk

extern "C" {

struct ChannelBodyStream {
  GInputStream parent_instance;
  velmo::framework::gtk::BodyState* state;  // owned; freed in finalize
};

struct ChannelBodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ChannelBodyStream, channel_body_stream, G_TYPE_INPUT_STREAM)

}  // extern "C"

namespace velmo::framework::gtk {

namespace {

ChannelBodyStream* as_body(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, channel_body_stream_get_type(), ChannelBodyStream);
}

// Answers the pending read with `count` bytes; a cancelled read answers with the
// cancellation instead (the task checks its cancellable).
void answer(BodyState& state, gssize count) {
  PendingRead pending = std::exchange(state.pending, PendingRead{});
  if (pending.task == nullptr) return;
  if (pending.cancelled_handler != 0) g_cancellable_disconnect(pending.cancellable, pending.cancelled_handler);
  g_task_return_int(pending.task, count);
  g_object_unref(pending.task);
}

// What the cancelled-handler of a pending read knows; valid while the handler is
// connected, which is while the read's task holds the body.
struct CancelledRead {
  ChannelBodyStream* body;
  std::uint64_t read;
};

void on_read_cancelled(GCancellable*, gpointer data) {
  // Runs where the cancellation happens; the read is answered on the UI thread, outside
  // the handler, which cannot disconnect itself.
  const auto& cancelled = *static_cast<const CancelledRead*>(data);
  gtk::post_to_main_context([body = GObjectPtr<GObject>::ref(G_OBJECT(cancelled.body)), read = cancelled.read] {
    BodyState& state = *as_body(body.get())->state;
    if (state.pending.task == nullptr || state.reads != read) return;
    state.stream->cancel();
    answer(state, 0);
  });
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  BodyState& state = *as_body(stream)->state;
  state.pending = PendingRead{task, cancellable, 0};
  const std::uint64_t read = ++state.reads;
  if (cancellable != nullptr) {
    auto cancelled = std::make_unique<CancelledRead>(CancelledRead{as_body(stream), read});
    const gulong handler = g_cancellable_connect(
        cancellable, G_CALLBACK(on_read_cancelled), cancelled.release(),
        [](gpointer pointer) { std::unique_ptr<CancelledRead> drop(static_cast<CancelledRead*>(pointer)); });
    if (state.reads == read && state.pending.task == task) state.pending.cancelled_handler = handler;
  }
  // The body stays alive while a read is pending: the task holds a reference to it.
  state.stream->read(std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), count),
                     [body = as_body(stream), read](std::size_t n) {
                       BodyState& current = *body->state;
                       if (current.reads == read) answer(current, static_cast<gssize>(n));
                     });
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

}  // namespace

GObjectPtr<GInputStream> channel_body(std::unique_ptr<ipc::ChannelStream> stream) {
  auto body = GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(g_object_new(channel_body_stream_get_type(), nullptr)));
  as_body(body.get())->state->stream = std::move(stream);
  return body;
}

}  // namespace velmo::framework::gtk

extern "C" {

static void channel_body_stream_finalize(GObject* object) {
  std::unique_ptr<velmo::framework::gtk::BodyState> drop(velmo::framework::gtk::as_body(object)->state);
  G_OBJECT_CLASS(channel_body_stream_parent_class)->finalize(object);
}

static void channel_body_stream_class_init(ChannelBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = channel_body_stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_async = velmo::framework::gtk::read_async;
  input->read_finish = velmo::framework::gtk::read_finish;
}

static void channel_body_stream_init(ChannelBodyStream* body) {
  body->state = std::make_unique<velmo::framework::gtk::BodyState>().release();
}

}  // extern "C"
