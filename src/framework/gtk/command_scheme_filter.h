// A content filter that stops command-scheme requests inside the web process unless the
// frame that makes them is on an address some capability's remote patterns cover, so a
// foreign frame's or a foreign page's request (and its body) never reaches the shell. The
// access check still decides every request that passes.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/app_config.h"
#include "support/unique_function.h"

namespace velmo::framework::gtk {

// The filter's rule list (WebKit's content-blocker JSON): block every request to
// `config.command_scheme`, unless the calling frame's address matches one of
// caller_address_expressions(config).
[[nodiscard]] std::string command_scheme_filter_rules(const AppConfig& config);

// Where the compiled filter is kept: the user's cache folder, in a folder named after the
// application identifier.
[[nodiscard]] std::string command_scheme_filter_folder(const std::string& app_identifier);

class CommandSchemeFilter {
 public:
  // UI thread. Starts compiling the rules of `config` into `storage_folder` (created when
  // missing), where WebKit keeps the compiled form.
  CommandSchemeFilter(const AppConfig& config, const std::string& storage_folder);
  ~CommandSchemeFilter();
  CommandSchemeFilter(const CommandSchemeFilter&) = delete;
  CommandSchemeFilter& operator=(const CommandSchemeFilter&) = delete;

  // UI thread. Runs `ready` with the compiled filter once it is there (at once when it is),
  // or with nullptr when it could not be compiled. Not run once this object is gone.
  void when_ready(UniqueFunction<void(WebKitUserContentFilter*)> ready);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmo::framework::gtk
