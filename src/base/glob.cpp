#include "base/glob.h"

#include <cstdint>
#include <utility>

#include "base/utf8.h"

namespace base {
namespace {

// The code point at text[i] and its length; a byte that starts no well-formed sequence
// stands for itself, so every byte of any text is matched by something.
struct Char {
  uint32_t point = 0;
  size_t length = 1;
};

Char charAt(std::string_view text, size_t i) {
  const size_t length = Utf8SequenceLength(text, i);
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (length <= 1) return {byte(0), 1};
  uint32_t point = byte(0) & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) point = (point << 6) | (byte(k) & 0x3F);
  return {point, length};
}

// The end of the set that opens at pattern[open] ("["), just past its "]", or 0 when no
// "]" closes it. A "]" right after the opening (or after its "!" or "^") is a member.
size_t setEnd(std::string_view pattern, size_t open) {
  size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    i += charAt(pattern, i).length;
  }
  return i < pattern.size() ? i + 1 : 0;
}

// Whether `c` is in the set pattern[open, end).
bool inSet(std::string_view pattern, size_t open, size_t end, uint32_t c) {
  size_t i = open + 1;
  bool negated = false;
  if (pattern[i] == '!' || pattern[i] == '^') {
    negated = true;
    ++i;
  }
  bool found = false;
  // end - 1 is the closing "]"; setEnd has already told a member "]" from it.
  while (i < end - 1) {
    if (pattern[i] == '\\') ++i;
    const Char low = charAt(pattern, i);
    i += low.length;
    uint32_t high = low.point;
    if (i + 1 < end - 1 && pattern[i] == '-') {
      ++i;
      if (pattern[i] == '\\') ++i;
      const Char last = charAt(pattern, i);
      i += last.length;
      high = last.point;
    }
    if (low.point <= c && c <= high) found = true;
  }
  return found != negated;
}

}  // namespace

std::optional<std::string> GlobProblem(std::string_view pattern) {
  if (pattern.empty()) return "it is empty";
  if (pattern.front() == ' ' || pattern.back() == ' ' || pattern.front() == '\t' ||
      pattern.back() == '\t') {
    return "it begins or ends with a blank, and names are matched as written (use \"[ ]\" for "
           "one)";
  }
  if (pattern.front() == '/' || pattern.back() == '/') {
    return "it begins or ends with \"/\", and paths below a folder do neither";
  }
  if (pattern.find("**") != std::string_view::npos) {
    return "\"**\" is not supported: \"*\" stops at \"/\", so write one \"*\" for each level";
  }
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '\\') {
      if (i + 1 == pattern.size()) return "it ends with a \"\\\" that escapes nothing";
      i += 1 + charAt(pattern, i + 1).length;
    } else if (pattern[i] == '[') {
      const size_t end = setEnd(pattern, i);
      if (end == 0) return "no \"]\" closes its \"[\"";
      if (pattern.substr(i, end - i).find('/') != std::string_view::npos) {
        return "a \"[...]\" set cannot hold \"/\"";
      }
      i = end;
    } else {
      i += charAt(pattern, i).length;
    }
  }
  return std::nullopt;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  // The classic backtracking walk: on a mismatch, let the latest "*" take one more
  // character. Since "*" never takes a "/", it cannot be asked to after one.
  size_t p = 0;
  size_t t = 0;
  size_t starP = std::string_view::npos;
  size_t starT = 0;
  while (t < text.size()) {
    const Char c = charAt(text, t);
    if (p < pattern.size()) {
      const char op = pattern[p];
      if (op == '*') {
        starP = ++p;
        starT = t;
        continue;
      }
      if (op == '?' && c.point != '/') {
        ++p;
        t += c.length;
        continue;
      }
      if (op == '[') {
        const size_t end = setEnd(pattern, p);
        if (c.point != '/' && inSet(pattern, p, end, c.point)) {
          p = end;
          t += c.length;
          continue;
        }
      } else if (op != '?') {
        const size_t at = op == '\\' ? p + 1 : p;
        const Char want = charAt(pattern, at);
        if (want.point == c.point && want.length == c.length) {
          p = at + want.length;
          t += c.length;
          continue;
        }
      }
    }
    if (starP == std::string_view::npos) return false;
    const Char taken = charAt(text, starT);
    if (taken.point == '/') return false;
    starT += taken.length;
    t = starT;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<std::vector<std::string>, GlobRefusal> ParseGlobList(std::string_view list) {
  std::vector<std::string> patterns;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view pattern = list.substr(0, comma);
    if (auto problem = GlobProblem(pattern)) {
      return std::unexpected(GlobRefusal{std::string(pattern), std::move(*problem)});
    }
    patterns.emplace_back(pattern);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return patterns;
}

}  // namespace base
