// NFC: canonical decomposition, canonical ordering and canonical composition (UAX #15), with
// the NFC_Quick_Check property to leave text that is already NFC alone.
#include "support/url/normalization.h"

#include "support/url/unicode_tables.h"

namespace velmo::url {

namespace {

// Hangul syllables decompose and compose by arithmetic (Unicode's chapter 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

void append_decomposition(std::u32string& output, char32_t c) {
  if (c >= kSBase && c < kSBase + kSCount) {
    const char32_t index = c - kSBase;
    output.push_back(kLBase + index / kNCount);
    output.push_back(kVBase + (index % kNCount) / kTCount);
    if (index % kTCount != 0) output.push_back(kTBase + index % kTCount);
    return;
  }
  const unicode::Decomposition* decomposition = unicode::find_decomposition(c);
  if (decomposition == nullptr) {
    output.push_back(c);
    return;
  }
  append_decomposition(output, decomposition->first);
  if (decomposition->second != 0) append_decomposition(output, decomposition->second);
}

// Sorts each run of non-starters by combining class, keeping the order of equal classes.
void order_canonically(std::u32string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char32_t c = text[i];
    const std::uint8_t c_class = unicode::combining_class(c);
    if (c_class == 0) continue;
    std::size_t j = i;
    while (j > 0 && unicode::combining_class(text[j - 1]) > c_class) {
      text[j] = text[j - 1];
      --j;
    }
    text[j] = c;
  }
}

std::optional<char32_t> compose_pair(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  return unicode::find_composition(first, second);
}

// Composes each character with the last starter before it unless a character between them
// blocks it (a starter, or a class not below its own).
std::u32string compose(const std::u32string& decomposed) {
  std::u32string output;
  output.reserve(decomposed.size());
  constexpr std::size_t kNoStarter = std::u32string::npos;
  std::size_t starter = kNoStarter;
  std::uint8_t last_class = 0;
  for (const char32_t c : decomposed) {
    const std::uint8_t c_class = unicode::combining_class(c);
    if (starter != kNoStarter) {
      const bool adjacent = output.size() == starter + 1;
      if (adjacent || (last_class != 0 && last_class < c_class)) {
        if (const auto composite = compose_pair(output[starter], c)) {
          output[starter] = *composite;
          continue;
        }
      }
    }
    if (c_class == 0) starter = output.size();
    last_class = c_class;
    output.push_back(c);
  }
  return output;
}

enum class QuickAnswer { yes, no_or_maybe };

QuickAnswer quick_check(std::u32string_view text) {
  std::uint8_t last_class = 0;
  for (const char32_t c : text) {
    if (c < 0x300) {  // no code point below U+0300 is a non-starter or fails the quick check
      last_class = 0;
      continue;
    }
    const std::uint8_t c_class = unicode::combining_class(c);
    if (c_class != 0 && last_class > c_class) return QuickAnswer::no_or_maybe;
    if (unicode::nfc_quick_check(c) != unicode::QuickCheck::yes) return QuickAnswer::no_or_maybe;
    last_class = c_class;
  }
  return QuickAnswer::yes;
}

}  // namespace

std::u32string to_nfc(std::u32string text) {
  if (quick_check(text) == QuickAnswer::yes) return text;
  std::u32string decomposed;
  decomposed.reserve(text.size() + text.size() / 2);
  for (const char32_t c : text) append_decomposition(decomposed, c);
  order_canonically(decomposed);
  return compose(decomposed);
}

bool is_nfc(std::u32string_view text) {
  return quick_check(text) == QuickAnswer::yes || to_nfc(std::u32string(text)) == text;
}

}  // namespace velmo::url
