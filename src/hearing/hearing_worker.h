// HearingWorker: the blocking work of one hearing, run on a pool thread. It opens the
// capture of the default output device, reports the sample rate (or the failure),
// captures until it is asked to stop, and closes the capture on that same thread.
#pragma once

#include "audio/capture_component.h"
#include "framework/channel.h"
#include "hearing/hearing_signals.h"

namespace velmo::hearing {

class HearingWorker {
 public:
  HearingWorker(audio::CaptureComponentRef capture, StartReportSender report, StopReceiver stop,
                framework::ChannelRef on_sound)
      : capture_(std::move(capture)),
        report_(std::move(report)),
        stop_(std::move(stop)),
        on_sound_(std::move(on_sound)) {}
  HearingWorker(HearingWorker&&) noexcept = default;
  HearingWorker& operator=(HearingWorker&&) noexcept = delete;
  HearingWorker(const HearingWorker&) = delete;
  HearingWorker& operator=(const HearingWorker&) = delete;
  ~HearingWorker() = default;

  // The whole hearing, from opening the capture to closing it; runs once.
  void run() &&;

 private:
  audio::CaptureComponentRef capture_;
  StartReportSender report_;
  StopReceiver stop_;
  framework::ChannelRef on_sound_;
};

}  // namespace velmo::hearing
