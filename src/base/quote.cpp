#include "base/quote.h"

#include <algorithm>
#include <array>

#include "base/printable_table.h"
#include "base/utf8.h"

namespace base {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t rune;  // kInvalid for a byte that does not start a valid sequence
  size_t width;
};

// A byte that does not start a valid sequence is consumed alone, so each bad byte is
// escaped once.
Decoded decodeRune(std::string_view s) {
  const size_t width = base::Utf8SequenceLength(s, 0);
  if (width == 0) return {kInvalid, 1};
  // The lead byte's payload bits: all seven of ASCII, then five, four or three.
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t rune = static_cast<unsigned char>(s[0]) & kLeadBits[width];
  for (size_t i = 1; i < width; ++i) rune = (rune << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {rune, width};
}

void appendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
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
  auto it = std::upper_bound(ranges.begin(), ranges.end(), rune,
                             [](char32_t r, const RuneRange& range) { return r < range.first; });
  return it != ranges.begin() && rune <= std::prev(it)->last;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    auto [rune, width] = decodeRune(text);
    if (rune == kInvalid) {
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

}  // namespace base
