/*
 * Starts a PulseAudio daemon in a fresh temporary folder and runs command line clients against it.
 * The constructor makes the folder, writes the server script, spawns the daemon and polls with
 * pactl until it answers; the destructor stops the daemon and deletes the folder. Server and
 * clients go through one spawn helper with an edited copy of the environment, so a client reaches
 * this server whatever PULSE_SERVER says in the test process. The sink and module methods are thin
 * layers over run_client and pactl_output.
 */
#include "audio/pulse/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velmo::audio::pulse::testing {

namespace {

// The current environment with `overrides` (KEY=value) put in place of their keys.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool replaced = false;
    for (const auto& override_entry : overrides) {
      // The key keeps its '=', so "HOME=/tmp/x" gives "HOME=" and leaves "HOMEPAGE=1" alone. Each
      // override needs an '=': without one, npos + 1 wraps to 0 and the empty key matches every
      // entry.
      const auto key = override_entry.substr(0, override_entry.find('=') + 1);
      if (text.compare(0, key.size(), key) == 0) replaced = true;
    }
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

// The result borrows the strings' own buffers, so they must stay alive and unchanged while it is
// in use. The closing null marks the end of argv and of the environment.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Starts a program; its standard output goes to `stdout_path` ("" leaves it), standard
// error to `stderr_path`.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& stdout_path,
            const std::string& stderr_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Appending lets clients that run one after another share a log, while standard output is
  // truncated so that a reader sees one program's output alone.
  if (!stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  auto argv_pointers = pointers(argv);
  auto env_pointers = pointers(env);
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno, and looks the program up in
  // PATH.
  if (posix_spawnp(&pid, argv_pointers[0], &actions, nullptr, argv_pointers.data(), env_pointers.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is repeated. A program that was killed has no exit status and
  // gives -1, which callers comparing with 0 take as failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PulseServer::PulseServer(const std::string& sink_arguments) {
  // mkdtemp replaces the X's in the string's own buffer. If it fails, folder_ stays empty, which
  // tells the destructor that there is nothing to delete.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmo-pulse-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  std::filesystem::create_directories(folder_ / "runtime");
  std::filesystem::create_directories(folder_ / "state");
  const auto socket = folder_ / "native";
  server_address_ = "unix:" + socket.string();
  {
    std::ofstream config(folder_ / "server.pa");
    // The last line of the script names velmo_test, so sink_arguments must give the sink that
    // name.
    config << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
           << "load-module module-null-sink " << sink_arguments << "\n"
           << "set-default-sink velmo_test\n";
  }
  const std::string home = folder_.string();
  auto env = environment_with({"HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/runtime",
                               "PULSE_RUNTIME_PATH=" + home + "/runtime", "PULSE_STATE_PATH=" + home + "/state",
                               "XDG_CONFIG_HOME=" + home + "/config", "PULSE_SERVER=" + server_address_});
  // Kept in the foreground, the process in pid_ is the server itself, which the exit check below
  // and the destructor's kill depend on.
  pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                "--log-target=stderr", "-F", (folder_ / "server.pa").string()},
               env, "", (folder_ / "server.log").string());
  if (pid_ < 0) return;
  // Generous on purpose: a loaded machine may take a while to bring the server up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (run_client({"pactl", "info"})) {
      ready_ = true;
      break;
    }
    int status = 0;
    // WNOHANG gives 0 while the server still runs. Once it has exited this call reaps it, and pid_
    // is cleared so that the destructor cannot signal a process that took over the number.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The libpulse of this test process connects here, and only here.
  setenv("PULSE_SERVER", server_address_.c_str(), 1);
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    // The wait comes before the folder is removed, so the server is no longer using its files
    // there.
    kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool PulseServer::run_client(const std::vector<std::string>& arguments) const {
  const pid_t pid = spawn(arguments, environment_with({"PULSE_SERVER=" + server_address_}), "/dev/null",
                          (folder_ / "clients.log").string());
  return pid > 0 && wait_exit(pid) == 0;
}

std::string PulseServer::pactl_output(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto out = folder_ / "pactl.out";
  const pid_t pid = spawn(argv, environment_with({"PULSE_SERVER=" + server_address_}), out.string(),
                          (folder_ / "clients.log").string());
  // The file is complete only after the exit. Each call reuses pactl.out, so calls must not
  // overlap.
  if (pid <= 0 || wait_exit(pid) != 0) return "";
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PulseServer::load_null_sink(const std::string& name, const std::string& format, unsigned rate,
                                        unsigned channels) const {
  std::string index = pactl_output({"load-module", "module-null-sink", "sink_name=" + name, "format=" + format,
                                    "rate=" + std::to_string(rate), "channels=" + std::to_string(channels)});
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  return index;
}

bool PulseServer::unload_module(const std::string& index) const {
  return run_client({"pactl", "unload-module", index});
}

bool PulseServer::set_default_sink(const std::string& name) const {
  return run_client({"pactl", "set-default-sink", name});
}

std::string PulseServer::default_sink_module() const {
  // "short" lists: index, name, driver, sample spec, state. The module index is found
  // through the module list, whose lines start with the index.
  std::istringstream modules(pactl_output({"list", "short", "modules"}));
  std::string line;
  while (std::getline(modules, line)) {
    // Matches by sink name, whichever sink is the default now. A line
    // "1<tab>module-null-sink<tab>sink_name=velmo_test" gives "1".
    if (line.find("module-null-sink") != std::string::npos && line.find("sink_name=velmo_test") != std::string::npos) {
      return line.substr(0, line.find('\t'));
    }
  }
  return "";
}

}  // namespace velmo::audio::pulse::testing

// libpulse is not built for ThreadSanitizer: it publishes mutexes it creates lazily on its
// loop thread through its own atomics, which the sanitizer cannot see. Only reports inside
// its mutex code are set aside; races in code that runs under those mutexes still count.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\n"; }
