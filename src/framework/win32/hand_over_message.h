// The message in which a second start hands its command line and working directory to the
// running instance (the data of a WM_COPYDATA). Portable: only the window that receives it
// is Windows code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::framework::win32 {

// Marks the data as a hand-over, in the message's dwData.
inline constexpr std::uintptr_t kHandOverTag = 0x56484F31;  // "VHO1"

struct HandOver {
  std::vector<std::string> arguments;  // program path first
  std::string working_directory;

  friend bool operator==(const HandOver&, const HandOver&) = default;
};

// The working directory, then each argument, each followed by a NUL. Arguments hold no
// NUL (they come from a NUL-terminated command line).
[[nodiscard]] std::string encode_hand_over(const HandOver& hand_over);

// The hand-over in `data`, or nothing when it is not one: no terminating NUL, or no
// program path.
[[nodiscard]] std::optional<HandOver> decode_hand_over(std::string_view data);

}  // namespace velmo::framework::win32
