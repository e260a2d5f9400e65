// Command calls from pages: the command's name, its JSON arguments, the calling window,
// and the responder that carries exactly one answer back to the page. The framework
// checks every call against the access rules before the command handler sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/app_handle.h"
#include "framework/channel.h"
#include "framework/webview_window.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

// A command's answer: a success value or an error value, both any JSON value.
using CommandResult = Expected<nlohmann::json, nlohmann::json>;

// Sends one answer to the page, from any thread. A responder dropped without an answer
// rejects the call, so every call is answered exactly once.
class Responder {
 public:
  using Sink = UniqueFunction<void(CommandResult)>;

  Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(nlohmann::json value) { respond(CommandResult(std::move(value))); }
  void reject(nlohmann::json error) { respond(CommandResult(Unexpected(std::move(error)))); }
  // Only the first answer is sent.
  void respond(CommandResult result);
  [[nodiscard]] bool answered() const { return !sink_; }

 private:
  void answer_dropped();

  std::string command_;
  Sink sink_;
};

// Turns a page's channel number into the native end of that channel.
using ChannelOpener = UniqueFunction<ChannelRef(std::uint64_t id)>;

struct CommandCall {
  std::string command;
  nlohmann::json payload;  // the arguments object as the page sent it
  std::string window_label;
  std::optional<WebviewWindow> window;  // the calling window; absent for a webview without one
  AppHandle app;
  ChannelOpener open_channel;  // channels of the calling frame
  Responder responder;
};

// The application's command handler, called on the UI thread for every permitted call.
// It returns false for a name it does not know, leaving the responder untouched (the
// framework then answers that the command was not found); for a known name it takes the
// responder and answers it, now or later.
using CommandHandler = UniqueFunction<bool(CommandCall& call)>;

// The most bytes the body of a call may take, by command name, for commands whose arguments
// can legally be larger than the framework's own cap; every other command keeps that cap.
using ArgumentLimits = std::map<std::string, std::size_t, std::less<>>;

// The rejection text for a name that the handler does not know.
[[nodiscard]] std::string command_not_found_text(std::string_view command);

}  // namespace velmo::framework
