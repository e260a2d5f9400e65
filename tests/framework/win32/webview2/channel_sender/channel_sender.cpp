// A program on the framework's Windows backend for the window tests: one window on the
// origin given as its argument, whose page may call one command with a channel:
//   call_sound_start {"onSound": "__CHANNEL__:ID", "count": N, "hold": true|false}: sends
//     the messages "1" to "N" in order, answers, and lets the channel end, or with "hold"
//     keeps it open until the page goes.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/channel_reference.h"
#include "framework/platform.h"
#include "framework/process_arguments.h"

using namespace velmo;
using namespace velmo::framework;

namespace {

ChannelRef channel_of(CommandCall& call) {
  const auto value = call.payload.find("onSound");
  if (value == call.payload.end() || !value->is_string() || !call.open_channel) return nullptr;
  const auto id = parse_channel_reference(value->get<std::string>());
  return id ? call.open_channel(*id) : nullptr;
}

}  // namespace

int main() {
  const framework::UiThreadRef ui_thread = platform::default_ui_thread();
  const auto arguments = process_arguments();
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: channel_sender ORIGIN\n");
    return 2;
  }
  const std::string origin = arguments[1];
  AppConfig config;
  config.product_name = "Channel sender";
  config.identifier = "org.velmo.channel-sender-test";
  config.javascript_global = "testShell";
  config.command_scheme = "velmo-ipc";
  config.capabilities.push_back(Capability{"test", {"main"}, false, {origin + "/*"}, {"call_sound_start"}});

  auto held = std::make_shared<std::vector<ChannelRef>>();
  CommandTable commands;
  commands.add("call_sound_start", CommandRun::on_ui_thread, [held](CommandCall& call) {
    ChannelRef channel = channel_of(call);
    if (!channel) {
      call.responder.reject("no channel");
      return;
    }
    const int count = call.payload.value("count", 0);
    for (int n = 1; n <= count; ++n) {
      const std::string text = std::to_string(n);
      channel->send(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    if (call.payload.value("hold", false)) held->push_back(std::move(channel));
    call.responder.resolve(nullptr);
  });
  AppBuilder builder;
  builder.commands(std::move(commands)).setup([origin](const AppHandle& app) -> Expected<void, std::string> {
    WebviewWindowOptions options;
    options.label = "main";
    options.url = origin + "/";
    options.title = "Channel sender";
    options.inner_size = {640, 480};
    options.min_inner_size = {320, 240};
    auto window = app.create_webview_window(std::move(options));
    if (!window) return Unexpected(std::move(window.error().description));
    return {};
  });
  auto app = std::move(builder).build(std::move(config), platform::linked_platform());
  if (!app) {
    std::fprintf(stderr, "channel sender: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
