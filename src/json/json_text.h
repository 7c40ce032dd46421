// Text helpers shared by the wire codec's writer and reader; not for use outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json::detail {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence starting at text[i] (i < text.size()), or 0
// when that byte does not start one (overlong forms, surrogates and code points past
// U+10FFFF included).
size_t SequenceLength(std::string_view text, size_t i);

// Copies the string token that starts at text[quote] to `out`, mending what nlohmann
// refuses but a JSON string may hold on the wire: each byte that is not UTF-8 becomes
// `badByte`, and an escaped surrogate without its partner becomes \ufffd. Anything else
// wrong is copied unchanged for the parser to refuse. Returns the index past the token.
size_t MendString(std::string_view text, size_t quote, std::string& out, std::string_view badByte);

}  // namespace json::detail
