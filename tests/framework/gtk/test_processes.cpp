#include "framework/gtk/test_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace velmo::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  // The write end must survive exec in the child: dup2 to 3 clears FD_CLOEXEC there.
  // If it already is 3, clear the flag explicitly.
  if (fds[1] == 3) fcntl(fds[1], F_SETFD, 0);
  pid_ = start_program(argv, {.quiet_stderr = true, .report_fd = fds[1]});
  if (fds[1] == 3) fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  close(fds[1]);
  report_fd_ = fds[0];
  if (pid_ < 0) std::abort();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), report_fd_(std::exchange(other.report_fd_, -1)) {}

ChildProcess::~ChildProcess() {
  if (report_fd_ >= 0) close(report_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string ChildProcess::read_line() {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = read(report_fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}),
      address_(daemon_.read_line()) {}

VirtualDisplay::VirtualDisplay()
    : server_({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}),
      name_(":" + server_.read_line()) {}

}  // namespace velmo::testing

// Fontconfig keeps its font caches in allocations it never frees; GTK's first rendered
// text loads them. JavaScriptCore keeps what it allocates referenced from its own heap,
// which the leak checker does not scan. They are the system libraries', not ours.
extern "C" const char* __lsan_default_suppressions();  // NOLINT
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
