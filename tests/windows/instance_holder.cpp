// Stands in for a running instance of the program: takes the single-instance lock of the
// identifier given, says so in a file, and writes the command line of the first later start
// that hands over to it to another file, then ends.
//   instance_holder.exe IDENTIFIER READY_FILE RECORD_FILE
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/single_instance.h"
#include "framework/win32/ui_thread.h"
#include "support/win32/wide_string.h"

int wmain(int argc, wchar_t** argv) {
  using namespace velmo;
  if (argc != 4) {
    std::fprintf(stderr, "usage: instance_holder IDENTIFIER READY_FILE RECORD_FILE\n");
    return 2;
  }
  framework::AppConfig config;
  config.identifier = velmo::win32::to_utf8(argv[1]);
  config.product_name = "Velmo";  // the program hands over to the window its name names
  // The hand-over's handler runs from this thread's loop, through its queue.
  const auto queue = framework::win32::UiThreadQueue::create();
  if (!queue) return 5;
  const framework::AppHandle app(std::make_shared<framework::AppShared>(std::move(config), std::nullopt, *queue));
  const std::filesystem::path record_file = argv[3];
  bool received = false;
  auto plugin = framework::single_instance_plugin(
      [&](const framework::AppHandle&, std::vector<std::string> arguments, std::string) {
        std::ofstream record(record_file, std::ios::binary);
        for (const auto& argument : arguments) record << argument << '\n';
        received = true;
        PostQuitMessage(0);
      });
  if (!plugin->initialise(app)) return 3;
  std::ofstream(std::filesystem::path(argv[2])) << "ready\n";
  MSG message;
  while (!received && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return received ? 0 : 4;
}
