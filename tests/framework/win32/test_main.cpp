// The tests' entry point. Started with "--hand-over IDENTIFIER ..." the program plays a
// second start instead: it hands its own command line and working directory to the
// hand-over window of IDENTIFIER and ends with 0 when it was taken, 3 when not. Started
// with "--second-start IDENTIFIER ..." it starts as the program does: it takes the
// instance lock of IDENTIFIER, and when another process holds it, hands over as above
// (0 taken, 3 not); holding the lock itself it ends with 4. Started
// with "--record-address FILE ADDRESS" it plays the default browser: it writes the address
// it was given into FILE.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "framework/process_arguments.h"
#include "framework/single_instance.h"
#include "framework/win32/hand_over.h"
#include "framework/win32/instance_lock.h"
#include "framework/win32/window_finder.h"
#include "support/win32/wide_string.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--hand-over") == 0) {
    using namespace velmo;
    const auto arguments = framework::process_arguments();
    const std::wstring identifier = velmo::win32::to_wide(arguments.at(2));
    const std::string directory = velmo::win32::to_utf8(std::filesystem::current_path().native());
    const bool taken = framework::win32::hand_over_to_running_instance(
        framework::win32::testing::kHandOverClass, identifier, {arguments, directory}, std::chrono::seconds(30));
    return taken ? 0 : 3;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--second-start") == 0) {
    using namespace velmo;
    const auto arguments = framework::process_arguments();
    auto outcome = framework::win32::lock_instance(arguments.at(2), framework::win32::testing::kHandOverClass, {});
    if (!outcome || !std::holds_alternative<framework::win32::HeldElsewhere>(*outcome)) return 4;
    const std::string directory = velmo::win32::to_utf8(std::filesystem::current_path().native());
    const bool taken = framework::win32::hand_over_to_running_instance(
        framework::win32::testing::kHandOverClass, velmo::win32::to_wide(arguments.at(2)), {arguments, directory},
        std::chrono::seconds(30));
    return taken ? 0 : 3;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--plugin-start") == 0) {
    using namespace velmo;
    framework::AppConfig config;
    config.identifier = framework::process_arguments().at(2);
    const framework::AppHandle app(std::make_shared<framework::AppShared>(std::move(config), std::nullopt, nullptr));
    auto plugin = framework::single_instance_plugin({});
    (void)plugin->initialise(app);
    return 4;
  }
  if (argc == 4 && std::strcmp(argv[1], "--record-address") == 0) {
    using namespace velmo;
    const auto arguments = framework::process_arguments();
    const std::filesystem::path file(velmo::win32::to_wide(arguments.at(2)));
    const auto partial = std::filesystem::path(file).concat(L".partial");
    {
      std::ofstream out(partial, std::ios::binary);
      out << arguments.at(3);
    }
    std::filesystem::rename(partial, file);
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
