#include "framework/ipc/router.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/access_check.h"
#include "framework/channel_reference.h"
#include "framework/ipc/call_arguments.h"
#include "framework/ipc/call_texts.h"
#include "framework/ipc/channel_framing.h"
#include "framework/ipc/percent_decode.h"

namespace velmo::framework::ipc {

namespace {

// Arguments up to this size are parsed where their body arrives, larger ones on a worker
// of the runtime, so a large body never holds up the UI thread.
constexpr std::size_t kParseInPlaceSize = 16 * 1024;

constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kChannelPrefix = "/channel/";
constexpr std::string_view kStreamPrefix = "/stream/";

std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

Response make_response(int status, std::string content_type, std::vector<std::vector<std::uint8_t>> body,
                       const url::Origin& origin) {
  Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.headers = {{"Access-Control-Allow-Origin", origin.serialize()},
                      {"Access-Control-Allow-Methods", "POST"},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

Response empty_response(int status, const url::Origin& origin) {
  return make_response(status, "application/json", {}, origin);
}

Response result_response(const CommandResult& result, const url::Origin& origin) {
  const nlohmann::json& value = result ? result.value() : result.error();
  std::vector<std::vector<std::uint8_t>> body;
  body.push_back(to_bytes(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  return make_response(result ? 200 : 400, "application/json", std::move(body), origin);
}

// A call whose body has been read, waiting for its turn: either the arguments or the text
// the call is rejected with.
struct ReadCall {
  std::string command;
  std::size_t most_bytes = kMaxArgumentsSize;  // the most its body may take
  std::optional<nlohmann::json> payload;
  std::string rejection;
  std::optional<CallingWindow> window;
  url::Origin frame_origin;
  Responder responder;
};

}  // namespace

struct Router::State : std::enable_shared_from_this<Router::State> {
  State(AppHandle app_handle, std::shared_ptr<ChannelHub> hub, CommandHandler command_handler, ArgumentLimits limits,
        UiThreadRef ui, std::function<void(Job)> worker, bool streams)
      : app(std::move(app_handle)),
        channels(std::move(hub)),
        handler(std::move(command_handler)),
        argument_limits(std::move(limits)),
        ui_thread(std::move(ui)),
        post_to_worker(std::move(worker)),
        bodies_stream(streams) {}

  void on_command(std::string command, Request request, Answer answer);
  void on_channel(std::string_view id_text, const Request& request, Answer answer);
  void on_stream(std::string_view id_text, const Request& request, Answer answer);
  void arrive(std::uint64_t number, ReadCall call);
  void dispatch(ReadCall call);
  [[nodiscard]] std::size_t most_argument_bytes(std::string_view command) const;

  AppHandle app;
  std::shared_ptr<ChannelHub> channels;
  CommandHandler handler;
  const ArgumentLimits argument_limits;
  UiThreadRef ui_thread;
  std::function<void(Job)> post_to_worker;
  bool bodies_stream;

  // UI thread only. Calls reach the handler in the order they arrived, whichever body is
  // read first: each call that reads its body takes a number, and a read call waits in
  // `ready` until every call before it has gone.
  std::uint64_t next_number = 0;
  // The number whose turn is next. Numbers below it have left `ready`, and a gap at this number
  // holds back the later ones.
  std::uint64_t next_dispatch = 0;
  std::map<std::uint64_t, ReadCall> ready;
};

namespace {

// Carries one call through its body read. Dropped without a body, it still takes its turn,
// as a call whose arguments could not be read, so no later call waits for it.
class PendingRead {
 public:
  PendingRead(std::shared_ptr<Router::State> router, std::uint64_t number, ReadCall call)
      : router_(std::move(router)), number_(number), call_(std::move(call)) {}
  // Moving leaves router_ null in the source, and the destructor tests just that, so a call passed
  // from callback to callback completes once, from its last holder.
  PendingRead(PendingRead&&) noexcept = default;
  PendingRead& operator=(PendingRead&&) = delete;
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;
  ~PendingRead() {
    if (router_) complete(Unexpected(unreadable_arguments_text(call_->command)));
  }

  // Any thread.
  void finish(Expected<std::string, BodyError> body) {
    if (body && body->size() > kParseInPlaceSize) {
      const auto& post = router_->post_to_worker;
      post([pending = std::move(*this), text = std::move(*body)]() mutable {
        pending.complete(parse_arguments(pending.call_->command, text, pending.call_->most_bytes));
      });
      return;
    }
    if (body) {
      complete(parse_arguments(call_->command, *body, call_->most_bytes));
    } else {
      complete(Unexpected(body.error() == BodyError::too_large
                              ? arguments_too_large_text(call_->command, call_->most_bytes)
                              : unreadable_arguments_text(call_->command)));
    }
  }

 private:
  // Runs on whichever thread has the outcome. It empties router_ first, so the destructor that
  // follows does not complete the call a second time, and then always posts, even from the UI
  // thread, because `arrive` changes state that has no lock.
  void complete(Expected<nlohmann::json, std::string> arguments) {
    auto router = std::move(router_);
    router_ = nullptr;
    ReadCall call = std::move(*call_);
    call_.reset();
    if (arguments) {
      call.payload = std::move(arguments).value();
    } else {
      call.rejection = std::move(arguments).error();
    }
    router->ui_thread->post(
        [router, number = number_, call = std::move(call)]() mutable { router->arrive(number, std::move(call)); });
  }

  std::shared_ptr<Router::State> router_;
  std::uint64_t number_;
  std::optional<ReadCall> call_;
};

}  // namespace

void Router::State::on_command(std::string command, Request request, Answer answer) {
  const url::Origin origin = request.frame_origin;
  Responder responder(command, [ui = ui_thread, answer = std::move(answer), origin](CommandResult result) mutable {
    // Answered on the UI thread, whichever thread the command finished on.
    ui->post([answer = std::move(answer), origin, result = std::move(result)]() mutable {
      answer(result_response(result, origin));
    });
  });
  const std::string label = request.window ? request.window->label : std::string();
  const Caller caller{CallerOrigin::frame(origin), CallerOrigin::frame(request.top_origin)};
  switch (check_access(app.config(), command, label, caller)) {
    // Neither a refused call nor a name no one knows costs a read of its body.
    case AccessDecision::denied:
      responder.reject(not_allowed_text(command));
      return;
    case AccessDecision::unknown_command:
      responder.reject(command_not_found_text(command));
      return;
    case AccessDecision::allowed:
      break;
  }
  const std::size_t most_bytes = most_argument_bytes(command);
  ReadCall call{std::move(command),        most_bytes, std::nullopt,        {},
                std::move(request.window), origin,     std::move(responder)};
  PendingRead pending(shared_from_this(), next_number++, std::move(call));
  if (!request.body) {
    pending.finish(std::string());
    return;
  }
  request.body(most_bytes, [pending = std::move(pending)](Expected<std::string, BodyError> body) mutable {
    pending.finish(std::move(body));
  });
}

std::size_t Router::State::most_argument_bytes(std::string_view command) const {
  const auto declared = argument_limits.find(command);
  return declared == argument_limits.end() ? kMaxArgumentsSize : declared->second;
}

// If call 1 is read before call 0, it stays in `ready`; when 0 arrives, the loop runs 0, then 1,
// and stops with next_dispatch at 2.
void Router::State::arrive(std::uint64_t number, ReadCall call) {
  ready.emplace(number, std::move(call));
  for (auto next = ready.find(next_dispatch); next != ready.end(); next = ready.find(next_dispatch)) {
    ReadCall turn = std::move(next->second);
    // The entry is removed and the count advanced before the handler runs, and the map is searched
    // afresh afterwards, so no iterator is held across application code.
    ready.erase(next);
    ++next_dispatch;
    dispatch(std::move(turn));
  }
}

void Router::State::dispatch(ReadCall read) {
  // A call whose arguments failed is rejected here rather than on failure, so it keeps its place
  // in the order.
  if (!read.payload) {
    read.responder.reject(read.rejection);
    return;
  }
  const std::string label = read.window ? read.window->label : std::string();
  CommandCall call{
      read.command, std::move(*read.payload), label, read.window ? app.get_webview_window(label) : std::nullopt, app,
      {},           std::move(read.responder)};
  // The channel is opened under the same webview and origin that later reads are looked up with. A
  // call from no window gets no open_channel, just as `handle` refuses it channel reads.
  if (read.window) {
    call.open_channel = [hub = channels, webview = read.window->webview, origin = read.frame_origin](std::uint64_t id) {
      return hub->open(webview, origin, id);
    };
  }
  // A handler that returns false must leave the responder in the call, because the rejection goes
  // through it.
  const bool known = handler && handler(call);
  if (!known) call.responder.reject(command_not_found_text(read.command));
}

void Router::State::on_channel(std::string_view id_text, const Request& request, Answer answer) {
  const url::Origin& origin = request.frame_origin;
  const auto id = parse_channel_reference(std::string(kChannelReferencePrefix) + std::string(id_text));
  if (!id) {
    answer(empty_response(404, origin));
    return;
  }
  channels->poll(request.window->webview, origin, *id,
                 [answer = std::move(answer), origin](ChannelBatch batch) mutable {
                   answer(make_response(200, "application/octet-stream", frame_batch(std::move(batch)), origin));
                 });
}

void Router::State::on_stream(std::string_view id_text, const Request& request, Answer answer) {
  const url::Origin& origin = request.frame_origin;
  const auto id = parse_channel_reference(std::string(kChannelReferencePrefix) + std::string(id_text));
  if (!id || !bodies_stream) {
    answer(empty_response(404, origin));
    return;
  }
  Response response = make_response(200, "application/octet-stream", {}, origin);
  response.stream = std::make_unique<ChannelStream>(channels, request.window->webview, origin, *id);
  answer(std::move(response));
}

Router::Router(AppHandle app, std::shared_ptr<ChannelHub> channels, CommandHandler handler, ArgumentLimits limits,
               UiThreadRef ui_thread, std::function<void(Job)> post_to_worker, bool bodies_stream)
    : state_(std::make_shared<State>(std::move(app), std::move(channels), std::move(handler), std::move(limits),
                                     std::move(ui_thread), std::move(post_to_worker), bodies_stream)) {}

// Lets go of the router's share of the state; calls still being read hold theirs and can finish.
Router::~Router() = default;

void Router::handle(Request request, Answer answer) {
  const url::Origin& origin = request.frame_origin;
  if (request.method == "OPTIONS") {
    answer(empty_response(204, origin));
    return;
  }
  if (request.method != "POST") {
    answer(empty_response(405, origin));
    return;
  }
  const std::string_view path = request.path;
  if (path.starts_with(kInvokePrefix)) {
    std::string command = percent_decode(path.substr(kInvokePrefix.size())).value_or(std::string());
    state_->on_command(std::move(command), std::move(request), std::move(answer));
  } else if (path.starts_with(kChannelPrefix) && request.window) {
    const std::string id_text(path.substr(kChannelPrefix.size()));
    state_->on_channel(id_text, request, std::move(answer));
  } else if (path.starts_with(kStreamPrefix) && request.window) {
    const std::string id_text(path.substr(kStreamPrefix.size()));
    state_->on_stream(id_text, request, std::move(answer));
  } else {
    answer(empty_response(404, origin));
  }
}

}  // namespace velmo::framework::ipc
