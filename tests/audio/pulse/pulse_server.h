// A PulseAudio server of the test's own: started in a private folder with a native
// protocol socket there and one null sink as the default, and pointed to through
// PULSE_SERVER in this process. Killed and cleaned up when the fixture object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::audio::pulse::testing {

class PulseServer {
 public:
  // `sink_arguments` are the module-null-sink arguments of the default sink.
  explicit PulseServer(const std::string& sink_arguments);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  [[nodiscard]] bool running() const { return ready_; }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  // Runs a client program of pulseaudio-utils against this server; true on exit status 0.
  bool run_client(const std::vector<std::string>& arguments) const;
  // pactl with these arguments; returns its standard output, or nothing on failure.
  [[nodiscard]] std::string pactl_output(const std::vector<std::string>& arguments) const;

  // Loads a null sink and returns its module index ("" on failure).
  std::string load_null_sink(const std::string& name, const std::string& format, unsigned rate,
                             unsigned channels) const;
  bool unload_module(const std::string& index) const;
  bool set_default_sink(const std::string& name) const;
  [[nodiscard]] std::string default_sink_module() const;  // module index of the first sink

 private:
  std::filesystem::path folder_;
  std::string server_address_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace velmo::audio::pulse::testing
