// A request from a page to native code and its answer, as plain values, so that every
// backend hands the router the same thing whatever its webview calls a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ipc/channel_stream.h"
#include "support/expected.h"
#include "support/unique_function.h"
#include "support/url/origin.h"

namespace velmo::framework::ipc {

enum class BodyError {
  too_large,   // more than the limit; the rest is left unread
  unreadable,  // the webview failed to hand it over
};

// Reads the request's body, at most `limit` bytes, and calls `done` exactly once, on any
// thread, with the bytes or the reason there are none. It must not block the UI thread: a
// reader that waits for bytes does so off it or asynchronously. The router asks for the
// body only of a call it will run.
using BodyDone = UniqueFunction<void(Expected<std::string, BodyError>)>;
using BodyReader = UniqueFunction<void(std::size_t limit, BodyDone done)>;

// The window of the webview that sent the request.
struct CallingWindow {
  std::uint64_t webview = 0;  // the backend's number for the webview, unique for the application's life
  std::string label;
};

struct Request {
  std::string method;  // "POST", "OPTIONS", ...
  std::string path;    // the address's path as sent, percent-encoded: "/invoke/<command>", "/channel/<id>"
  // The calling frame's origin as the webview states it (the Origin header, which a page
  // cannot set, read by url::Origin::from_header); opaque for an opaque origin or none.
  url::Origin frame_origin;
  // The origin of the page in the window's top-level frame; opaque when it has none.
  url::Origin top_origin;
  std::optional<CallingWindow> window;  // absent for a webview that belongs to no window
  BodyReader body;                      // absent for a request without a body
};

// The answer: status, headers and the body as pieces in order, each handed over as it is.
struct Response {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::vector<std::uint8_t>> body;
  // When set, the body instead: a stream of unknown length that the webview pulls as the
  // page reads it, for the life of the response.
  std::unique_ptr<ChannelStream> stream;

  [[nodiscard]] std::size_t body_size() const;
};

using Answer = UniqueFunction<void(Response)>;

}  // namespace velmo::framework::ipc
