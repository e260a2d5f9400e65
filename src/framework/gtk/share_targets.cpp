#include "framework/gtk/share_targets.h"

#include <glib.h>

#include <array>

namespace velmo::framework::gtk {

namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

void append_percent_encoded(std::string& out, unsigned char byte) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Encodes `value` as an hfvalue; each line break (CRLF, CR or LF) becomes `line_break`.
void append_field_value(std::string& out, std::string_view value, std::string_view line_break) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte == '\r' || byte == '\n') {
      if (byte == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out += line_break;
    } else if (is_unreserved(byte)) {
      out += static_cast<char>(byte);
    } else {
      append_percent_encoded(out, byte);
    }
  }
}

constexpr std::size_t kLongestFileStemBytes = 200;

}  // namespace

std::string mailto_address(std::string_view subject, std::string_view body) {
  std::string out = "mailto:?subject=";
  append_field_value(out, subject, "%20");
  out += "&body=";
  append_field_value(out, body, "%0D%0A");
  return out;
}

std::string suggested_file_name(std::string_view title, std::string_view untitled) {
  g_autofree gchar* valid = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
  std::string stem;
  for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    const bool unwanted = c == '/' || c == '\\' || g_unichar_iscntrl(c);
    const std::string_view character(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    if (stem.size() + character.size() > kLongestFileStemBytes) break;
    stem += unwanted ? std::string_view(" ") : character;
  }
  // No leading dots (a hidden file) and no white space at either end.
  const auto first = stem.find_first_not_of(". \t");
  const auto last = stem.find_last_not_of(" \t");
  stem = first == std::string::npos ? std::string() : stem.substr(first, last - first + 1);
  if (stem.empty()) stem = untitled;
  return stem + ".txt";
}

Expected<void, std::string> save_text_file(const std::string& path, std::string_view text) {
  GError* error = nullptr;
  // CONSISTENT writes a temporary file and renames it over the target; DURABLE syncs the
  // file first. The mode is filtered by the umask like any new document.
  if (!g_file_set_contents_full(
          path.c_str(), text.data(), static_cast<gssize>(text.size()),
          static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0666,
          &error)) {
    std::string message = error != nullptr ? error->message : "The file could not be written.";
    g_clear_error(&error);
    return Unexpected(std::move(message));
  }
  return {};
}

}  // namespace velmo::framework::gtk
