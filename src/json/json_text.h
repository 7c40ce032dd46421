// Text helpers shared by the wire codec's writer and reader; not for use outside it.
// They work on single string tokens and know nothing of the structure around them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json::detail {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Why a string token is not well-formed. Bytes that are not UTF-8 are no fault: the wire
// carries them and the reader mends them.
enum class TextFault { kNone, kEnd, kControlByte, kBadEscape };

struct StringEnd {
  size_t next;  // past the closing quote; at the offending byte when there is a fault
  TextFault fault;
};

// Checks the string token whose opening quote is at text[quote].
StringEnd ScanString(std::string_view text, size_t quote);

// Checks the string token whose opening quote is at text[quote] and replaces `out` with
// its value: escapes decoded, and each byte that is not UTF-8 and each escaped surrogate
// without its partner read as U+FFFD. Valid text is copied in runs, not byte by byte.
// On a fault `out` holds part of the value.
StringEnd ReadString(std::string_view text, size_t quote, std::string& out);

}  // namespace json::detail
