/*
 * Turns updates off when the pubkey is empty or only white space.
 */
#include "updates/updates_app.h"

namespace velmo::updates {

bool updates_enabled(const UpdatesApp& app) {
  return app.updater.pubkey.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

}  // namespace velmo::updates
