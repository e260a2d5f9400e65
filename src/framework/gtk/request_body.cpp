#include "framework/gtk/request_body.h"

#include <memory>
#include <string>
#include <utility>

namespace velmo::framework::gtk {

namespace {

constexpr gsize kReadSize = 64 * 1024;

struct BodyRead {
  GObjectPtr<GInputStream> stream;
  std::size_t limit;
  ipc::BodyDone done;
  std::string bytes;
};

void read_next(std::unique_ptr<BodyRead> state) {
  GInputStream* stream = state->stream.get();
  g_input_stream_read_bytes_async(
      stream, kReadSize, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GBytes) chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (chunk == nullptr) {
          read->done(Unexpected(ipc::BodyError::unreadable));
          return;
        }
        gsize size = 0;
        const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
        if (size == 0) {
          read->done(std::move(read->bytes));
          return;
        }
        if (read->bytes.size() + size > read->limit) {
          read->done(Unexpected(ipc::BodyError::too_large));
          return;
        }
        read->bytes.append(data_bytes, size);
        read_next(std::move(read));
      },
      state.release());
}

}  // namespace

void read_body_async(GObjectPtr<GInputStream> stream, std::size_t limit, ipc::BodyDone done) {
  // Here `done` runs before this function returns.
  if (!stream) {
    done(std::string());
    return;
  }
  read_next(std::make_unique<BodyRead>(BodyRead{std::move(stream), limit, std::move(done), {}}));
}

}  // namespace velmo::framework::gtk
