// The two channels between a starting command and a hearing's worker.
#pragma once

#include <cstdint>
#include <string>

#include "support/expected.h"
#include "support/oneshot.h"

namespace velmo::hearing {

// The worker's one answer to the start: the capture's sample rate in Hz, or the error
// text "call_sound_unavailable". A worker that ends unsent closes the channel instead.
using StartReport = Expected<std::uint32_t, std::string>;
using StartReportSender = oneshot::Sender<StartReport>;

// An empty message asking the worker to stop. The worker stops on the message and also
// when the sending side goes away unsent.
struct StopMessage {};
using StopSender = oneshot::Sender<StopMessage>;
using StopReceiver = oneshot::Receiver<StopMessage>;

inline constexpr const char* kCallSoundUnavailable = "call_sound_unavailable";

}  // namespace velmo::hearing
