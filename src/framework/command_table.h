// The application's own commands, by name: how each one runs, its body, and how large its
// arguments may be. The application registers its table with the builder; the access check
// and the page's API know the application's commands by the table's names, and the
// framework runs each permitted call of one of them as its entry says.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command.h"

namespace velmo::framework {

enum class CommandRun {
  on_ui_thread,  // the body runs at once, on the UI thread that the call arrived on
  as_task,       // the body runs as a task on the runtime, which then owns the call
};

// A command's body: it takes the call's responder and answers it, now or later. A body that
// runs as a task may run on several runtime threads at once.
using CommandBody = std::function<void(CommandCall& call)>;

class CommandTable {
 public:
  // Adds the command `name`. `most_argument_bytes` is the most bytes its call's body may
  // take, for a command whose arguments can legally be larger than the framework's cap;
  // without it the command keeps that cap. A name added twice aborts.
  CommandTable& add(std::string name, CommandRun run, CommandBody body,
                    std::optional<std::size_t> most_argument_bytes = std::nullopt);

  // The names, in the order they were added.
  [[nodiscard]] std::vector<std::string> names() const;
  // The commands with a limit of their own.
  [[nodiscard]] ArgumentLimits argument_limits() const;

  // UI thread. Runs `call` as its command's entry says and returns true; returns false,
  // leaving the call untouched, for a name that is not in the table.
  bool run(CommandCall& call) const;

 private:
  struct Entry {
    std::string name;
    CommandRun run;
    CommandBody body;
    std::optional<std::size_t> most_argument_bytes;
  };
  [[nodiscard]] std::shared_ptr<const Entry> find(std::string_view name) const;

  // Shared with the tasks that run a body, which may outlive the table.
  std::vector<std::shared_ptr<const Entry>> entries_;
};

}  // namespace velmo::framework
