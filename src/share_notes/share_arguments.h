// The checks a title and a text pass before they are shared. Lengths count UTF-8 bytes;
// blank means empty or made only of Unicode White_Space characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmo::share_notes {

inline constexpr std::size_t kLongestTitleBytes = 1024;
inline constexpr std::size_t kLongestTextBytes = 2'097'152;

// The most bytes the JSON body of a share call can take while both strings are within their
// limits: every byte of either string may be written as a six-byte \u escape (an ASCII
// character), and so may the two member names; the rest is punctuation and some white
// space around it.
inline constexpr std::size_t kMostArgumentBytes = 6 * (kLongestTitleBytes + kLongestTextBytes) + 6 * (5 + 4) + 4096;

// True when `utf8` holds nothing but characters with the White_Space property. Bytes that
// are not well-formed UTF-8 count as characters that are not white space.
[[nodiscard]] bool is_blank(std::string_view utf8);

// True when both are non-blank and within their limits. The strings are only looked at;
// whoever shares them passes them on unchanged.
[[nodiscard]] bool share_arguments_acceptable(std::string_view title, std::string_view text);

}  // namespace velmo::share_notes
