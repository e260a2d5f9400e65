#include "hearing/hearing.h"

#include <utility>

#include "hearing/hearing_worker.h"

namespace velmo::hearing {

Hearing::~Hearing() {
  std::lock_guard lock(mutex_);
  slot_.reset();
}

Expected<std::uint32_t, std::string> Hearing::start(framework::Runtime& runtime, framework::ChannelRef on_sound) {
  std::lock_guard lock(mutex_);
  slot_.reset();
  auto [report_sender, report_receiver] = oneshot::make_channel<StartReport>();
  auto [stop_sender, stop_receiver] = oneshot::make_channel<StopMessage>();
  runtime.spawn_blocking_detached([worker = HearingWorker(capture_, std::move(report_sender), std::move(stop_receiver),
                                                          std::move(on_sound))]() mutable { std::move(worker).run(); });
  std::optional<StartReport> report = report_receiver.wait();
  if (!report) return Unexpected(std::string(kCallSoundUnavailable));
  if (!report->has_value()) return Unexpected(std::move(*report).error());
  slot_.emplace(std::move(stop_sender));
  return report->value();
}

void Hearing::stop() {
  std::lock_guard lock(mutex_);
  slot_.reset();
}

bool Hearing::running() {
  std::lock_guard lock(mutex_);
  return slot_.has_value();
}

}  // namespace velmo::hearing
