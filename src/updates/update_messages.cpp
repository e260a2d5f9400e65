#include "updates/update_messages.h"

#include <cstdio>

namespace velmo::updates {

std::string update_offer_message(std::string_view version) {
  std::string text = "Velmo ";
  text += version;
  text += " is available. Download it now?";
  return text;
}

void write_diagnostic_line(std::string_view prefix, std::string_view error) {
  std::string line(prefix);
  line += error;
  line += '\n';
  // One write for the whole line, so it is not interleaved with other output.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

framework::MessageBoxAnswer show_update_message(MessageBoxPort& boxes, std::string_view text, UpdateMessageKind kind) {
  return boxes.show(
      kUpdateCaption, text,
      kind == UpdateMessageKind::question ? framework::MessageBoxButtons::yes_no : framework::MessageBoxButtons::ok);
}

}  // namespace velmo::updates
