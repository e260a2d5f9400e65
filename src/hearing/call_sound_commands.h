// The bodies of the device app's two hearing commands.
#pragma once

#include <cstdint>
#include <string>

#include "framework/channel.h"
#include "hearing/hearing.h"
#include "support/expected.h"

namespace velmo::hearing {

// `call_sound_start`: the capture's sample rate, or "call_sound_unavailable".
[[nodiscard]] inline Expected<std::uint32_t, std::string> call_sound_start(Hearing& hearing,
                                                                           framework::ChannelRef on_sound) {
  return hearing.start(std::move(on_sound));
}

// `call_sound_stop`: never fails; answers null whether or not a hearing ran.
inline void call_sound_stop(Hearing& hearing) { hearing.stop(); }

}  // namespace velmo::hearing
