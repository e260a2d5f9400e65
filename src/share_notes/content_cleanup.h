// Discards a share's notes that the share sheet never asked for.
#pragma once

#include <chrono>
#include <memory>

#include "share_notes/share_content.h"

namespace velmo::share_notes {

// How long a share's notes wait for the sheet's data request.
inline constexpr std::chrono::milliseconds kShareContentLifetime = std::chrono::seconds(30);

// Starts a detached thread that, after `delay`, takes the notes out of `content` if the
// content still exists and still holds them, and drops them. It keeps only a weak
// reference, so it never extends the content's life.
void discard_after(std::weak_ptr<ShareContent> content, std::chrono::milliseconds delay);

}  // namespace velmo::share_notes
