// Strict UTF-8 checking, the one rule for every place that decides whether bytes are
// text: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
// It does not decode or mend; callers decide what a bad byte becomes.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// Length of the well-formed UTF-8 sequence starting at text[i] (i < text.size()), or 0
// when that byte does not start one. Callers that step over bad bytes step one byte, so
// each bad byte is seen once.
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace base
