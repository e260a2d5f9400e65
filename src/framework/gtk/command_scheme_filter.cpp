#include "framework/gtk/command_scheme_filter.h"

#include <glib/gstdio.h>

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/access_check.h"
#include "framework/gtk/gobject_ptr.h"
#include "support/regex_literal.h"

namespace velmo::framework::gtk {

namespace {

constexpr const char* kFilterIdentifier = "command-scheme";

struct FilterUnref {
  void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
};

}  // namespace

std::string command_scheme_filter_rules(const AppConfig& config) {
  const std::vector<std::string> callers = caller_address_expressions(config);
  nlohmann::json trigger = {{"url-filter", "^" + regex_literal(config.command_scheme) + ":"}};
  if (!callers.empty()) trigger["unless-frame-url"] = callers;
  const nlohmann::json rules = nlohmann::json::array({{{"trigger", trigger}, {"action", {{"type", "block"}}}}});
  return rules.dump();
}

std::string command_scheme_filter_folder(const std::string& app_identifier) {
  const bool usable = !app_identifier.empty() && app_identifier.find('/') == std::string::npos &&
                      app_identifier != "." && app_identifier != "..";
  const char* program = g_get_prgname();
  const char* owner = usable ? app_identifier.c_str() : (program != nullptr ? program : "webview");
  g_autofree char* folder = g_build_filename(g_get_user_cache_dir(), owner, "content-filters", nullptr);
  return folder;
}

struct CommandSchemeFilter::State {
  bool done = false;
  std::unique_ptr<WebKitUserContentFilter, FilterUnref> filter;
  std::vector<UniqueFunction<void(WebKitUserContentFilter*)>> waiting;

  void finish(WebKitUserContentFilter* compiled) {
    done = true;
    filter.reset(compiled);
    // Done first, so that a job that asks again is answered at once.
    auto jobs = std::exchange(waiting, {});
    for (auto& job : jobs) job(filter.get());
  }
};

CommandSchemeFilter::CommandSchemeFilter(const AppConfig& config, const std::string& storage_folder)
    : state_(std::make_shared<State>()) {
  g_mkdir_with_parents(storage_folder.c_str(), 0700);
  auto store =
      GObjectPtr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(storage_folder.c_str()));
  const std::string rules = command_scheme_filter_rules(config);
  g_autoptr(GBytes) source = g_bytes_new(rules.data(), rules.size());
  // The task holds the store until it ends; the state may be gone by then.
  auto weak = std::make_unique<std::weak_ptr<State>>(state_);
  webkit_user_content_filter_store_save(
      store.get(), kFilterIdentifier, source, nullptr,
      [](GObject* source_store, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::weak_ptr<State>> weak_state(static_cast<std::weak_ptr<State>*>(data));
        WebKitUserContentFilter* compiled = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source_store), result, nullptr);
        if (auto state = weak_state->lock()) {
          state->finish(compiled);
        } else if (compiled != nullptr) {
          webkit_user_content_filter_unref(compiled);
        }
      },
      weak.release());
}

CommandSchemeFilter::~CommandSchemeFilter() = default;

void CommandSchemeFilter::when_ready(UniqueFunction<void(WebKitUserContentFilter*)> ready) {
  if (state_->done) {
    ready(state_->filter.get());
    return;
  }
  state_->waiting.push_back(std::move(ready));
}

}  // namespace velmo::framework::gtk
