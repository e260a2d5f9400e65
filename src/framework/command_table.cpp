#include "framework/command_table.h"

#include <cstdlib>

#include "framework/runtime.h"

namespace velmo::framework {

CommandTable& CommandTable::add(std::string name, CommandRun run, CommandBody body,
                                std::optional<std::size_t> most_argument_bytes) {
  if (find(name)) std::abort();
  entries_.push_back(std::make_shared<const Entry>(Entry{std::move(name), run, std::move(body), most_argument_bytes}));
  return *this;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& entry : entries_) names.push_back(entry->name);
  return names;
}

ArgumentLimits CommandTable::argument_limits() const {
  ArgumentLimits limits;
  for (const auto& entry : entries_) {
    if (entry->most_argument_bytes) limits.emplace(entry->name, *entry->most_argument_bytes);
  }
  return limits;
}

bool CommandTable::run(CommandCall& call) const {
  auto entry = find(call.command);
  if (!entry) return false;
  if (entry->run == CommandRun::on_ui_thread) {
    entry->body(call);
    return true;
  }
  Runtime& runtime = call.app.runtime();
  runtime.spawn([entry = std::move(entry), owned = std::move(call)]() mutable { entry->body(owned); });
  return true;
}

std::shared_ptr<const CommandTable::Entry> CommandTable::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

}  // namespace velmo::framework
