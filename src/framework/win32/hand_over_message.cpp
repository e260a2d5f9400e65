/*
 * Turns a hand-over into one NUL-separated text and back, with the working directory as the first
 * field.
 */
#include "framework/win32/hand_over_message.h"

namespace velmo::framework::win32 {

std::string encode_hand_over(const HandOver& hand_over) {
  std::string data = hand_over.working_directory;
  data.push_back('\0');
  for (const auto& argument : hand_over.arguments) {
    data += argument;
    // Ending every field, instead of separating them, keeps an empty last argument.
    data.push_back('\0');
  }
  return data;
}

std::optional<HandOver> decode_hand_over(std::string_view data) {
  // The final NUL guarantees that each search in the loop below finds an end. Two NULs in a row
  // yield an empty field.
  if (data.empty() || data.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t end = data.find('\0', start);
    fields.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() < 2) return std::nullopt;
  HandOver hand_over;
  hand_over.working_directory = std::move(fields.front());
  hand_over.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return hand_over;
}

}  // namespace velmo::framework::win32
