/*
 * Checks at initialisation that each configured updater endpoint parses as a URL, and names the
 * first that does not; an empty list passes here and is refused by UpdaterBuilder::build.
 */
#include "framework/updater/plugin.h"

#include "support/url/url.h"

namespace velmo::framework::updater {

namespace {

class UpdaterPlugin final : public Plugin {
 public:
  Expected<void, std::string> initialise(const AppHandle& app) override {
    for (const auto& endpoint : app.config().updater.endpoints) {
      if (!url::parse(endpoint)) return Unexpected("the updater endpoint \"" + endpoint + "\" is not a URL");
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace velmo::framework::updater
