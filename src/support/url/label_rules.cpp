// CONTEXTJ and the Bidi Rule over the generated bidi class, joining type and combining class
// data.
#include "support/url/label_rules.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "support/url/unicode_tables.h"

namespace velmo::url {

namespace {

using unicode::BidiClass;
using unicode::JoiningType;

constexpr std::uint8_t kVirama = 9;  // the canonical combining class of viramas
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool one_of(BidiClass value, std::initializer_list<BidiClass> classes) {
  for (const BidiClass c : classes) {
    if (value == c) return true;
  }
  return false;
}

// The joining type of the first code point in a direction that is not transparent (T), or U
// at the end of the label.
JoiningType next_non_transparent(std::u32string_view label, std::size_t from, int step) {
  for (auto i = static_cast<std::ptrdiff_t>(from); i >= 0 && i < static_cast<std::ptrdiff_t>(label.size()); i += step) {
    const JoiningType type = unicode::joining_type(label[static_cast<std::size_t>(i)]);
    if (type != JoiningType::T) return type;
  }
  return JoiningType::U;
}

}  // namespace

bool has_right_to_left(std::u32string_view label) {
  for (const char32_t c : label) {
    if (one_of(unicode::bidi_class(c), {BidiClass::R, BidiClass::AL, BidiClass::AN})) return true;
  }
  return false;
}

bool satisfies_bidi_rule(std::u32string_view label) {
  if (label.empty()) return true;
  // 1. The first character must have bidi class L, R or AL.
  const BidiClass first = unicode::bidi_class(label.front());
  if (!one_of(first, {BidiClass::L, BidiClass::R, BidiClass::AL})) return false;
  const bool right_to_left = first != BidiClass::L;
  // 3 and 6. The last character that is not NSM decides how the label may end.
  std::size_t end = label.size();
  while (end > 0 && unicode::bidi_class(label[end - 1]) == BidiClass::NSM) --end;
  if (end == 0) return false;
  const BidiClass last = unicode::bidi_class(label[end - 1]);
  if (right_to_left ? !one_of(last, {BidiClass::R, BidiClass::AL, BidiClass::EN, BidiClass::AN})
                    : !one_of(last, {BidiClass::L, BidiClass::EN})) {
    return false;
  }
  bool has_en = false;
  bool has_an = false;
  for (const char32_t c : label) {
    const BidiClass value = unicode::bidi_class(c);
    has_en = has_en || value == BidiClass::EN;
    has_an = has_an || value == BidiClass::AN;
    // 2 and 5. The classes each direction allows.
    const bool allowed =
        right_to_left ? one_of(value, {BidiClass::R, BidiClass::AL, BidiClass::AN, BidiClass::EN, BidiClass::ES,
                                       BidiClass::CS, BidiClass::ET, BidiClass::ON, BidiClass::BN, BidiClass::NSM})
                      : one_of(value, {BidiClass::L, BidiClass::EN, BidiClass::ES, BidiClass::CS, BidiClass::ET,
                                       BidiClass::ON, BidiClass::BN, BidiClass::NSM});
    if (!allowed) return false;
  }
  // 4. A right-to-left label must not mix European and Arabic-Indic digits.
  return !(right_to_left && has_en && has_an);
}

bool satisfies_joiner_rules(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != kZeroWidthNonJoiner && c != kZeroWidthJoiner) continue;
    // Either joiner may follow a virama.
    if (i > 0 && unicode::combining_class(label[i - 1]) == kVirama) continue;
    if (c == kZeroWidthJoiner) return false;
    // A non-joiner may also stand between a left- or dual-joining character and a right- or
    // dual-joining one, with transparent characters between either of them and it.
    const JoiningType before = i > 0 ? next_non_transparent(label, i - 1, -1) : JoiningType::U;
    const JoiningType after = next_non_transparent(label, i + 1, 1);
    const bool joins_before = before == JoiningType::L || before == JoiningType::D;
    const bool joins_after = after == JoiningType::R || after == JoiningType::D;
    if (!joins_before || !joins_after) return false;
  }
  return true;
}

}  // namespace velmo::url
