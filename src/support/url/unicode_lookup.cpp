// Lookups over the generated Unicode tables.
#include <algorithm>

#include "support/url/unicode_tables.h"

namespace velmo::url::unicode {

std::span<const char32_t> idna_mapping(char32_t code_point) {
  // The last row whose first code point is not after code_point; the first row starts at 0.
  const auto after = std::upper_bound(idna_ranges.begin(), idna_ranges.end(), code_point,
                                      [](char32_t c, const IdnaRange& range) { return c < range.first; });
  const std::uint32_t packed = std::prev(after)->packed;
  const std::size_t length = (packed >> 24) & 0x1F;
  const std::size_t offset = packed & 0xFFFFFF;
  return idna_mappings.subspan(offset, length);
}

const CodePointProperties& properties(char32_t code_point) {
  if (code_point > 0x10FFFF) code_point = 0x10FFFF;  // a noncharacter: no properties of note
  const std::size_t block = property_block_index[code_point / kPropertyBlockSize];
  return property_records[property_blocks[block * kPropertyBlockSize + code_point % kPropertyBlockSize]];
}

const Decomposition* find_decomposition(char32_t code_point) {
  const auto found = std::lower_bound(decompositions.begin(), decompositions.end(), code_point,
                                      [](const Decomposition& row, char32_t c) { return row.code_point < c; });
  if (found == decompositions.end() || found->code_point != code_point) return nullptr;
  return &*found;
}

std::optional<char32_t> find_composition(char32_t first, char32_t second) {
  const auto found = std::lower_bound(compositions.begin(), compositions.end(), std::pair{first, second},
                                      [](const Composition& row, const std::pair<char32_t, char32_t>& pair) {
                                        return std::pair{row.first, row.second} < pair;
                                      });
  if (found == compositions.end() || found->first != first || found->second != second) return std::nullopt;
  return found->composite;
}

}  // namespace velmo::url::unicode
