// One open WASAPI capture stream and its capture thread.
#pragma once

#include <audioclient.h>

#include <memory>

#include "audio/capture_stream.h"
#include "audio/wasapi/mta_usage.h"
#include "support/win32/com_ptr.h"
#include "support/win32/unique_handle.h"

namespace velmo::audio::wasapi {

// An initialised audio client with its capture service and the event it signals when a
// packet is ready; the capture begins with start().
struct InitialisedClient {
  velmo::win32::ComPtr<IAudioClient> client;
  velmo::win32::ComPtr<IAudioCaptureClient> capture;
  velmo::win32::UniqueHandle packet_ready;
};

[[nodiscard]] std::unique_ptr<CaptureStream> make_wasapi_stream(MtaUsageRef mta, InitialisedClient client,
                                                                const MixFormat& format, DataHandler on_data,
                                                                ErrorHandler on_error);

}  // namespace velmo::audio::wasapi
