// Deep links come from the command line of any process that starts the program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/device_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const auto target = velmo::lib::device_app_link_target(link);
  if (target) {
    // A target is always the device-app address with the link's query, unchanged.
    const auto query = link.substr(link.find('?') + 1);
    if (target->search() != "?" + std::string(query)) std::abort();
    if (target->origin() != velmo::lib::device_app_address().origin()) std::abort();
  }
  return 0;
}
