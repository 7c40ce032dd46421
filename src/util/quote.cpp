/*
 * Turns a byte string into double-quoted text. Quote takes one decoded rune at a time off the
 * front, copies the printable ones byte for byte and escapes the others, so malformed UTF-8 stays
 * visible as hex instead of being dropped. IsPrintable decides between the two by searching the
 * ranges of util/printable_table.h.
 */
#include "util/quote.h"

#include <algorithm>
#include <array>

#include "util/printable_table.h"

namespace util {
namespace {

// Lies above U+10FFFF, so no rune that decodes can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t rune;  // kInvalid for a byte that does not start a valid sequence
  size_t width;
};

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. A byte that
// does not start a valid sequence is consumed alone, so each bad byte is escaped once.
Decoded decodeRune(std::string_view s) {
  // The text must not be empty; the loop in Quote sees to that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t width;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  char32_t rune;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
    rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    rune = b0 & 0x0F;
    // E0 80 would start an overlong form and ED A0 a surrogate, so narrowing the second byte is
    // enough to refuse them.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    rune = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  if (s.size() < width) return {kInvalid, 1};
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return {kInvalid, 1};
  // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
  rune = (rune << 6) | (b1 & 0x3F);
  for (size_t i = 2; i < width; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return {kInvalid, 1};
    rune = (rune << 6) | (b & 0x3F);
  }
  return {rune, width};
}

void appendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Highest digit first: 0x1f in two digits shifts by 4, then by 0, and gives "1f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

struct NamedEscape {
  char32_t rune;
  char letter;
};
constexpr std::array<NamedEscape, 7> kNamedEscapes = {{
    {'\a', 'a'},
    {'\b', 'b'},
    {'\f', 'f'},
    {'\n', 'n'},
    {'\r', 'r'},
    {'\t', 't'},
    {'\v', 'v'},
}};

void appendEscaped(std::string& out, char32_t rune) {
  for (const auto& e : kNamedEscapes) {
    if (e.rune == rune) {
      out += '\\';
      out += e.letter;
      return;
    }
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t rune) {
  auto ranges = PrintableRanges();
  // Finds the first range that starts after the rune, so only the range before it can hold the
  // rune. This needs ranges that are sorted and do not overlap.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), rune,
                             [](char32_t r, const RuneRange& range) { return r < range.first; });
  return it != ranges.begin() && rune <= std::prev(it)->last;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    auto [rune, width] = decodeRune(text);
    if (rune == kInvalid) {
      // Writes the byte itself, since the rune is only the marker here; the width is 1, so
      // decoding resumes at the next byte.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (IsPrintable(rune)) {
      out.append(text.substr(0, width));
    } else {
      appendEscaped(out, rune);
    }
    text.remove_prefix(width);
  }
  out += '"';
  return out;
}

}  // namespace util
