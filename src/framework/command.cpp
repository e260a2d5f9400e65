/*
 * Keeps the one-answer rule of Responder: the sink is given up on first use, and one still present
 * at destruction or reassignment is answered with a rejection.
 */
#include "framework/command.h"

namespace velmo::framework {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    answer_dropped();
    command_ = std::move(other.command_);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Responder::~Responder() { answer_dropped(); }

void Responder::respond(CommandResult result) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  // Cleared before the call, so a respond made from inside the sink finds nothing to send.
  sink_ = nullptr;
  sink(std::move(result));
}

void Responder::answer_dropped() {
  if (sink_) reject("Command " + command_ + " ended without an answer");
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace velmo::framework
