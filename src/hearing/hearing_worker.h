// HearingWorker: the thread of one hearing. It opens the capture of the default output
// device, reports the sample rate (or the failure), captures until it is asked to stop,
// and closes the capture on its own thread.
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

  // The thread's body; runs once.
  void run() &&;

  // Starts the worker on a thread of its own and detaches it at once. A thread that the
  // system refuses to create ends the process.
  static void spawn_detached(HearingWorker worker);

 private:
  audio::CaptureComponentRef capture_;
  StartReportSender report_;
  StopReceiver stop_;
  framework::ChannelRef on_sound_;
};

}  // namespace velmo::hearing
