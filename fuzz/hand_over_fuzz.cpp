// The data of a hand-over message comes from whatever process sends the running instance a
// WM_COPYDATA with the hand-over's tag. Checks, beyond the sanitizers: exactly the data that
// ends with a NUL and holds at least two fields is taken; what is taken encodes back to the
// same bytes, with no NUL inside a field; and the deep-link rule takes any argument.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/win32/hand_over_message.h"
#include "lib/device_app.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmo::framework::win32::decode_hand_over;
  using velmo::framework::win32::encode_hand_over;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto hand_over = decode_hand_over(bytes);

  // The working directory and the program path each end with a NUL.
  const bool well_formed = !bytes.empty() && bytes.back() == '\0' && std::count(bytes.begin(), bytes.end(), '\0') >= 2;
  check(hand_over.has_value() == well_formed);
  if (!hand_over) return 0;

  check(!hand_over->arguments.empty());
  check(encode_hand_over(*hand_over) == bytes);
  check(hand_over->working_directory.find('\0') == std::string_view::npos);
  for (const auto& argument : hand_over->arguments) check(argument.find('\0') == std::string_view::npos);
  // What the running instance does with the first argument after the program path.
  if (hand_over->arguments.size() > 1) (void)velmo::lib::device_app_link_target(hand_over->arguments[1]);
  return 0;
}
