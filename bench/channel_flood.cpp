// The load for the channel-throughput measurement: a framework window on the address given
// as the first argument, with the JavaScript API, and one command for its page:
//   call_sound_start {onSound, rate, seconds, size}
// (the name the product's page calls) sends `rate` messages of `size` bytes a second
// on the channel `onSound` for `seconds`, from a thread
// of its own, paced every millisecond, and then releases the channel. It answers at once.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/channel_reference.h"
#include "framework/platform.h"
#include "velmo/build_settings.h"

namespace {

using velmo::framework::ChannelRef;

constexpr const char* flood_command = "call_sound_start";

// "https://host:port" of an address "https://host:port/...".
std::string_view url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  return url.substr(0, url.find('/', scheme_end + 3));
}

void flood(ChannelRef channel, double rate, double seconds, std::size_t size) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto total = static_cast<long long>(rate * seconds);
  long long sent = 0;
  std::uint8_t counter = 0;
  while (sent < total) {
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    const auto due = std::min(total, static_cast<long long>(elapsed * rate) + 1);
    for (; sent < due; ++sent) {
      std::vector<std::uint8_t> message(size, counter++);
      if (!channel->send(std::move(message))) return;  // the channel has ended
    }
    std::this_thread::sleep_until(start + std::chrono::duration_cast<clock::duration>(
                                              std::chrono::duration<double>(static_cast<double>(sent) / rate)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: channel_flood URL\n");
    return 2;
  }
  const std::string url = argv[1];
  velmo::framework::AppConfig config;
  config.product_name = "channel flood";
  config.identifier = "com.velmo.channel-flood";
  config.with_global_api = true;
  // The sender answers to the hearing's name, which the page calls, granted to the window's
  // page.
  config.capabilities.push_back({"flood", {"main"}, false, {std::string(url_origin(url)) + "/*"}, {flood_command}});
  // The page is the product's, served on the development origin with its certificate.
  config.javascript_global = "velmoDesktop";
  config.command_scheme = "velmo-ipc";
  config.trusted_certificate = {std::string(velmo::build_settings::device_app_origin),
                                std::string(velmo::build_settings::dev_trusted_cert_pem)};
  velmo::framework::AppBuilder builder;
  velmo::framework::CommandTable commands;
  commands.add(flood_command, velmo::framework::CommandRun::on_ui_thread, [](velmo::framework::CommandCall& call) {
    const auto& args = call.payload;
    const auto id = args.contains("onSound") && args["onSound"].is_string()
                        ? velmo::framework::parse_channel_reference(args["onSound"].get<std::string>())
                        : std::nullopt;
    if (!id || !call.open_channel) {
      call.responder.reject("channel_flood needs a channel");
      return;
    }
    const double rate = args.value("rate", 50.0);
    const double seconds = args.value("seconds", 5.0);
    const std::size_t size = args.value("size", std::size_t{1920});
    std::thread(flood, call.open_channel(*id), rate, seconds, size).detach();
    call.responder.resolve(nullptr);
  });
  builder.commands(std::move(commands));
  builder.setup([url](const velmo::framework::AppHandle& app) -> velmo::Expected<void, std::string> {
    velmo::framework::WebviewWindowOptions options;
    options.label = "main";
    options.url = url;
    options.title = "channel flood";
    auto window = app.create_webview_window(std::move(options));
    if (!window) return velmo::Unexpected(window.error().description);
    return {};
  });
  auto app = std::move(builder).build(std::move(config), velmo::framework::platform::linked_platform());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
