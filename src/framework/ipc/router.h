// The native end of the page protocol. A backend turns each request of the command scheme
// into a `Request` and hands it to `handle`; the router answers it once, on the UI thread:
// `POST /invoke/<command>` runs a command call after the access check, `POST /channel/<id>`
// reads the next messages of a channel of the calling frame, and `POST /stream/<id>` answers
// with a body that carries the channel's messages as they are sent (`Response::stream`).
#pragma once

#include <functional>
#include <memory>

#include "framework/app_handle.h"
#include "framework/channel_hub.h"
#include "framework/command.h"
#include "framework/ipc/request.h"

namespace velmo::framework::ipc {

class Router {
 public:
  // `ui_thread` runs the command handler and every answer; it is posted to from any thread.
  // `post_to_worker` runs a job on some other thread, where large arguments are parsed.
  // A call's body is read up to its command's entry in `limits`, or up to the framework's
  // cap (ipc/call_arguments.h) for a command without one. Without `bodies_stream` (a
  // webview that takes only whole bodies) a streaming read is answered "not found" and
  // channels are read in batches.
  Router(AppHandle app, std::shared_ptr<ChannelHub> channels, CommandHandler handler, ArgumentLimits limits,
         UiThreadRef ui_thread, std::function<void(Job)> post_to_worker, bool bodies_stream = true);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router();

  // UI thread. Answers `request` through `answer`, exactly once, on the UI thread (a call
  // possibly later, when its command answers).
  void handle(Request request, Answer answer);

  struct State;  // shared with the calls in flight

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmo::framework::ipc
