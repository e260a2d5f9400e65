// Processes a test starts for itself: a private D-Bus session bus and a virtual X display.
// Each one is ended (and reaped) when its owner goes, and also when the test process dies.
// Programs a test runs to their end: run_program of support/posix/programs.h.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/posix/programs.h"

namespace velmo::testing {

class ChildProcess {
 public:
  // Starts `argv` with its standard error silenced; its fd 3 is the write end of a pipe
  // whose first line read_line() returns.
  explicit ChildProcess(std::vector<std::string> argv);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The first line the child writes to fd 3, without the line break; "" if it closed it.
  std::string read_line();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int report_fd_ = -1;
};

// A dbus-daemon of the test's own with the session bus configuration.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// An Xvfb server on a free display number.
class VirtualDisplay {
 public:
  VirtualDisplay();
  [[nodiscard]] const std::string& name() const { return name_; }  // ":N"

 private:
  ChildProcess server_;
  std::string name_;
};

}  // namespace velmo::testing
