// Programs a test starts for itself: a tool run to its end (minisign, xdotool) or a server
// that runs beside the test (dbus-daemon, Xvfb). A started program is sent SIGTERM when the
// thread that started it ends, and so when the test process dies: a test leaves none behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace velmo::testing {

struct ProgramOutput {
  bool quiet_stdout = false;  // standard output to /dev/null
  bool quiet_stderr = false;  // standard error to /dev/null
  int report_fd = -1;         // when set, this descriptor is the program's fd 3
};

// Starts `argv` (found on the PATH); its process id, or -1.
inline pid_t start_program(const std::vector<std::string>& argv, const ProgramOutput& output = {}) {
  // The argument list is made before the fork: the child of a process with other threads
  // (a release server's) may only make async-signal-safe calls, and an allocation there can
  // wait for ever on a lock another thread held at the fork.
  std::vector<char*> args;
  for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (output.report_fd >= 0 && output.report_fd != 3) {
      ::dup2(output.report_fd, 3);
      ::close(output.report_fd);
    }
    if (output.quiet_stdout || output.quiet_stderr) {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd >= 0 && output.quiet_stdout) ::dup2(null_fd, STDOUT_FILENO);
      if (null_fd >= 0 && output.quiet_stderr) ::dup2(null_fd, STDERR_FILENO);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the started program `pid` to end; its exit status, or -1 when it did not exit
// normally.
inline int wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` to its end with its standard output silenced (a test reads only the status);
// its exit status, or -1 when it did not start or did not exit normally.
inline int run_program(const std::vector<std::string>& argv) {
  const pid_t pid = start_program(argv, {.quiet_stdout = true});
  if (pid < 0) return -1;
  return wait_for_exit(pid);
}

}  // namespace velmo::testing
