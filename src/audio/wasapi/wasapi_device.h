// One endpoint as it was when the device was asked for: its mix format, and a stream that
// captures it in shared mode, event driven.
#pragma once

#include <mmdeviceapi.h>

#include <memory>

#include "audio/capture_device.h"
#include "audio/wasapi/mta_usage.h"
#include "support/win32/com_ptr.h"

namespace velmo::audio::wasapi {

// `stream_flags` are the audio client's (event driven, with or without loopback).
[[nodiscard]] std::unique_ptr<CaptureDevice> make_wasapi_device(MtaUsageRef mta, velmo::win32::ComPtr<IMMDevice> device,
                                                                DWORD stream_flags);

}  // namespace velmo::audio::wasapi
