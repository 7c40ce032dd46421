// Text-level work of the wire codec: UTF-8 checks, the writer's escaping, and the
// reader's string tokens. Strings are most of a reply's bytes (long signed addresses,
// names), so the reader looks at them eight bytes at a time and copies plain runs whole.
// It knows nothing of records, fields or the structure around a string.
#include "json/json_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/utf8.h"
#include "json/json.h"

namespace json::detail {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte of `word` that is zero. Bits above the lowest may be false
// (a borrow runs upward), so only the lowest is to be trusted.
constexpr uint64_t zeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// The end of the run of plain text that starts at text[i]: the first quote, backslash or
// control byte, and with kStopAtNonAscii also the first byte above 0x7F.
template <bool kStopAtNonAscii>
size_t plainRunEnd(std::string_view text, size_t i) {
  const char* data = text.data();
  for (; text.size() - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    uint64_t stops = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
                     ((word - kOnes * 0x20) & ~word & kHighs);
    if constexpr (kStopAtNonAscii) stops |= word & kHighs;
    if (stops != 0) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(stops)
                                                           : std::countl_zero(stops);
      return i + static_cast<size_t>(bit / 8);
    }
  }
  for (; i < text.size(); ++i) {
    unsigned char c = data[i];
    if (c == '"' || c == '\\' || c < 0x20 || (kStopAtNonAscii && c >= 0x80)) break;
  }
  return i;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of the \uXXXX escape whose backslash is at text[i].
TextFault escapedUnit(std::string_view text, size_t i, unsigned& unit) {
  unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (k >= text.size()) return TextFault::kEnd;
    int digit = hexDigit(text[k]);
    if (digit < 0) return TextFault::kBadEscape;
    unit = unit << 4 | static_cast<unsigned>(digit);
  }
  return TextFault::kNone;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The low half of a surrogate pair written as the escape at text[i], if it is one.
std::optional<unsigned> lowPartner(std::string_view text, size_t i) {
  unsigned unit;
  if (text.size() - i < 6 || text[i] != '\\' || text[i + 1] != 'u' ||
      escapedUnit(text, i, unit) != TextFault::kNone || !isLowSurrogate(unit)) {
    return std::nullopt;
  }
  return unit;
}

void appendCodePoint(std::string& out, unsigned point) {
  char bytes[4];
  size_t length;
  if (point < 0x80) {
    bytes[0] = static_cast<char>(point);
    length = 1;
  } else if (point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | point >> 6);
    bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
    length = 2;
  } else if (point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | point >> 12);
    bytes[1] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
    length = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | point >> 18);
    bytes[1] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (point & 0x3F));
    length = 4;
  }
  out.append(bytes, length);
}

// Checks the escape whose backslash is at text[i] and, when `out` is given, appends its
// value. Returns the fault, or none with `i` moved past the escape.
TextFault readEscape(std::string_view text, size_t& i, std::string* out) {
  if (text.size() - i < 2) return TextFault::kEnd;
  char simple;
  switch (text[i + 1]) {
    case '"':
    case '\\':
    case '/':
      simple = text[i + 1];
      break;
    case 'b':
      simple = '\b';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'r':
      simple = '\r';
      break;
    case 't':
      simple = '\t';
      break;
    case 'u': {
      unsigned unit;
      if (auto fault = escapedUnit(text, i, unit); fault != TextFault::kNone) return fault;
      i += 6;
      if (out == nullptr) return TextFault::kNone;
      if (isHighSurrogate(unit)) {
        if (auto low = lowPartner(text, i)) {
          appendCodePoint(*out, 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00));
          i += 6;
        } else {
          out->append(kReplacement);
        }
      } else if (isLowSurrogate(unit)) {
        out->append(kReplacement);
      } else {
        appendCodePoint(*out, unit);
      }
      return TextFault::kNone;
    }
    default:
      return TextFault::kBadEscape;
  }
  if (out != nullptr) *out += simple;
  i += 2;
  return TextFault::kNone;
}

}  // namespace

StringEnd ScanString(std::string_view text, size_t quote) {
  size_t i = quote + 1;
  while (true) {
    i = plainRunEnd<false>(text, i);
    if (i >= text.size()) return {i, TextFault::kEnd};
    char c = text[i];
    if (c == '"') return {i + 1, TextFault::kNone};
    if (c != '\\') return {i, TextFault::kControlByte};
    if (auto fault = readEscape(text, i, nullptr); fault != TextFault::kNone) return {i, fault};
  }
}

StringEnd ReadString(std::string_view text, size_t quote, std::string& out) {
  out.clear();
  size_t i = quote + 1;
  size_t run = i;  // start of the text not yet copied to `out`
  while (true) {
    i = plainRunEnd<true>(text, i);
    if (i >= text.size()) return {i, TextFault::kEnd};
    unsigned char c = text[i];
    if (c >= 0x80) {
      // Valid sequences stay in the run; only a byte that starts none is replaced.
      size_t length = base::Utf8SequenceLength(text, i);
      if (length > 0) {
        i += length;
        continue;
      }
      out.append(text.data() + run, i - run);
      out.append(kReplacement);
      run = ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (c == '"') return {i + 1, TextFault::kNone};
    if (c != '\\') return {i, TextFault::kControlByte};
    if (auto fault = readEscape(text, i, &out); fault != TextFault::kNone) return {i, fault};
    run = i;
  }
}

// ---- Writing ----

void WriteText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        // Escaped so the body can be embedded in HTML without harm.
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t length = base::Utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source, so they travel escaped.
    std::string_view sequence = text.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out.append(sequence);
    }
    i += length;
  }
  out += '"';
}

void WriteTime(std::string& out, const std::optional<civil_time::Time>& time) {
  if (!time) {
    out += "null";
    return;
  }
  out += '"';
  out += time->Rfc3339(civil_time::Time::kFractionAsNeeded);
  out += '"';
}

void WriteAny(std::string& out, const Any& value) {
  out += value.raw.empty() ? std::string_view("null") : std::string_view(value.raw);
}

}  // namespace json::detail
