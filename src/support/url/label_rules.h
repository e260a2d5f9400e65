// The context rules for joiners (CONTEXTJ) and the Bidi Rule of IDNA2008 for one label.
#pragma once

#include <string_view>

namespace velmo::url {

// Whether a label holds a code point of bidi class R, AL or AN; a domain name with such a
// label is a bidi domain name, whose every label must satisfy the Bidi Rule.
bool has_right_to_left(std::u32string_view label);
// The six conditions of the Bidi Rule (RFC 5893, section 2); an empty label satisfies them.
bool satisfies_bidi_rule(std::u32string_view label);
// The CONTEXTJ rules of U+200C ZERO WIDTH NON-JOINER and U+200D ZERO WIDTH JOINER
// (RFC 5892, appendix A.1 and A.2).
bool satisfies_joiner_rules(std::u32string_view label);

}  // namespace velmo::url
