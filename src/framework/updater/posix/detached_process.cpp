/*
 * Starts a program by its path with posix_spawn, in a new session and with this process's
 * environment, and returns without waiting for it to end.
 */
#include "framework/updater/detached_process.h"

#include <spawn.h>

#include <system_error>

extern char** environ;

namespace velmo::framework::updater {

namespace {

// Owns the spawn attributes and destroys them only if their set-up succeeded. `value` must stay
// declared before `error`, whose initialiser fills it.
struct SpawnAttributes {
  SpawnAttributes() : error(posix_spawnattr_init(&value)) {}
  ~SpawnAttributes() {
    if (error == 0) posix_spawnattr_destroy(&value);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t value{};
  int error;
};

}  // namespace

Expected<void, std::string> start_detached(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change or go away before the spawn.
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (attributes.error != 0) return Unexpected(std::system_category().message(attributes.error));
  // A session of its own: the program outlives this process and its terminal.
  int error = posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  if (error == 0) error = posix_spawn(&child, program.c_str(), nullptr, &attributes.value, argv.data(), environ);
  // The posix_spawn functions return the error number rather than setting errno, hence the message
  // from `error`.
  if (error != 0) return Unexpected(std::system_category().message(error));
  return {};
}

}  // namespace velmo::framework::updater
