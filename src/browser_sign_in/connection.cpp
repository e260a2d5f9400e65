#include "browser_sign_in/connection.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "browser_sign_in/request_line.h"

namespace velmo::browser_sign_in {

namespace {

// The most bytes read and thrown away after a response; a peer that sends more is reset.
constexpr std::size_t kMostBytesDrained = 256 * 1024;

using Clock = net::Clock;
using std::chrono::milliseconds;

}  // namespace

ServedConnection::ServedConnection(net::LoopbackConnection connection, const ConnectionTimeouts& timeouts,
                                   Clock::time_point now, Clock::time_point attempt_deadline)
    : connection_(std::move(connection)),
      timeouts_(timeouts),
      attempt_deadline_(attempt_deadline),
      // One deadline for the whole line, so a peer that sends a byte now and then cannot
      // hold the connection.
      deadline_(std::min(now + timeouts.request_line, attempt_deadline)) {}

void ServedConnection::advance(std::string_view expected_state, Clock::time_point now) {
  if (phase_ == Phase::reading) read(expected_state, now);
  if (phase_ == Phase::sending) send(now);
  if (phase_ == Phase::draining) drain();
  if (phase_ != Phase::finished && now >= deadline_) phase_ = Phase::finished;
}

// The bytes up to and including the first line feed, reading no more than
// kMostBytesPerConnection in all; a peer that closes early ends the line where it is. A
// read that fails drops the connection without an answer.
void ServedConnection::read(std::string_view expected_state, Clock::time_point now) {
  std::array<char, kMostBytesPerConnection> buffer{};
  while (line_.size() < kMostBytesPerConnection) {
    const auto room = std::span(buffer).first(kMostBytesPerConnection - line_.size());
    const auto received = connection_.receive(room, milliseconds(0));
    if (received.kind == net::Received::Kind::timed_out) return;
    if (received.kind == net::Received::Kind::failed) {
      phase_ = Phase::finished;
      return;
    }
    if (received.kind == net::Received::Kind::closed) break;
    const std::string_view arrived(buffer.data(), received.count);
    const auto line_feed = arrived.find('\n');
    if (line_feed != std::string_view::npos) {
      line_.append(arrived.substr(0, line_feed + 1));
      break;
    }
    line_.append(arrived);
  }
  judge(expected_state, now);
}

void ServedConnection::judge(std::string_view expected_state, Clock::time_point now) {
  auto verdict = judge_request_line(line_, expected_state);
  switch (verdict.kind) {
    case RequestVerdict::Kind::drop:
      phase_ = Phase::finished;
      return;
    case RequestVerdict::Kind::bad_request:
      response_ = bad_request_response();
      break;
    case RequestVerdict::Kind::accepted:
      response_ = accepted_response();
      result_ = std::move(verdict.result);
      break;
  }
  phase_ = Phase::sending;
  deadline_ = std::min(now + timeouts_.send, attempt_deadline_);
}

// Sends what fits of the answer; once all of it went, ends the sending side and reads what
// the peer still sends (the rest of its request) for a short while: closing a connection
// with unread bytes makes the system reset it, and a browser shown a reset may never read
// the answer. A failed send is ignored: the browser may already have gone.
void ServedConnection::send(Clock::time_point now) {
  while (!response_.empty()) {
    const auto sent = connection_.send_some(response_);
    if (sent.kind == net::Sent::Kind::would_block) return;
    if (sent.kind == net::Sent::Kind::failed) {
      phase_ = Phase::finished;
      return;
    }
    response_.remove_prefix(sent.count);
  }
  connection_.shutdown_sending();
  phase_ = Phase::draining;
  deadline_ = std::min(now + timeouts_.drain, attempt_deadline_);
}

void ServedConnection::drain() {
  std::array<char, 4096> scratch{};
  while (drained_ < kMostBytesDrained) {
    const auto received = connection_.receive(scratch, milliseconds(0));
    if (received.kind == net::Received::Kind::timed_out) return;
    if (received.kind != net::Received::Kind::data) break;
    drained_ += received.count;
  }
  phase_ = Phase::finished;
}

std::optional<std::string> ServedConnection::take_result() {
  if (phase_ != Phase::finished) return std::nullopt;
  return std::exchange(result_, std::nullopt);
}

std::optional<std::string> serve_connection(net::LoopbackConnection& connection, std::string_view expected_state,
                                            const ConnectionTimeouts& timeouts) {
  ServedConnection served(std::move(connection), timeouts, Clock::now());
  served.advance(expected_state, Clock::now());
  while (!served.finished()) {
    std::array<net::Watch, 1> watch{{{nullptr, &served.socket(), served.waits_to_send(), false}}};
    const auto left = std::chrono::ceil<milliseconds>(served.deadline() - Clock::now());
    if (net::wait_for_any(watch, std::max(left, milliseconds(0))) == net::WaitOutcome::failed) break;
    served.advance(expected_state, Clock::now());
  }
  return served.take_result();
}

}  // namespace velmo::browser_sign_in
