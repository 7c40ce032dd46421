// Text-level work of the wire codec: UTF-8 checks, the writer's escaping, and the
// reader's well-formedness check. nlohmann/json judges the syntax; this file makes it
// judge the way the wire does. It knows nothing of records or fields.
#include "json/json_text.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace json::detail {
namespace {

// The UTF-16 unit of a \uXXXX escape at text[i], if there is one.
std::optional<unsigned> EscapedUnit(std::string_view text, size_t i) {
  if (text.size() - i < 6 || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 6, unit, 16);
  if (error != std::errc() || end != text.data() + i + 6) return std::nullopt;
  return unit;
}

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumber(std::string_view token) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i - start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == token.size();
}

// The body as nlohmann should judge it, byte for byte the same length so its line and
// column stay right. nlohmann is stricter than the wire in three ways, and looser in two:
// it refuses numbers beyond a double's range (each number becomes "0" and blanks), bytes
// in strings that are not UTF-8 and lone escaped surrogates (both mended); it skips a
// leading byte order mark and takes a NUL byte for the end of input (every byte outside
// strings that JSON never allows there becomes "?", which it refuses like the wire does).
std::string ForChecking(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    unsigned char c = body[i];
    if (c == '"') {
      i = MendString(body, i, text, "?");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i;
      while (end < body.size() && IsNumberByte(body[end])) ++end;
      std::string_view token = body.substr(i, end - i);
      if (IsNumber(token)) {
        text += '0';
        text.append(token.size() - 1, ' ');
      } else {
        text.append(token);
      }
      i = end;
    } else {
      bool allowed = (c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r';
      text += allowed ? static_cast<char>(c) : '?';
      ++i;
    }
  }
  return text;
}

// Records only whether the top-level value was complete and where parsing failed.
struct SyntaxCheck {
  int depth = 0;
  bool complete = false;
  size_t errorPosition = 0;
  std::string errorText;

  bool Value() {
    if (depth == 0) complete = true;
    return true;
  }
  bool null() { return Value(); }
  bool boolean(bool) { return Value(); }
  bool number_integer(nlohmann::json::number_integer_t) { return Value(); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return Value(); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return Value(); }
  bool string(std::string&) { return Value(); }
  bool binary(nlohmann::json::binary_t&) { return Value(); }
  bool key(std::string&) { return true; }
  bool start_object(size_t) {
    ++depth;
    return true;
  }
  bool end_object() {
    --depth;
    return Value();
  }
  bool start_array(size_t) {
    ++depth;
    return true;
  }
  bool end_array() {
    --depth;
    return Value();
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
    errorPosition = position;
    errorText = e.what();
    return false;
  }
};

// nlohmann's text without its exception tag, and without the "last read" excerpt,
// which could quote part of a credential from the body.
std::string SyntaxMessage(std::string_view what) {
  if (size_t tagEnd = what.find("] "); what.starts_with("[json.exception") && tagEnd != what.npos) {
    what.remove_prefix(tagEnd + 2);
  }
  if (what.starts_with("parse error ")) what.remove_prefix(std::string_view("parse error ").size());
  what = what.substr(0, what.find("; last read:"));
  return "invalid JSON " + std::string(what);
}

}  // namespace

size_t SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) -> unsigned { return static_cast<unsigned char>(text[i + k]); };
  unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

size_t MendString(std::string_view text, size_t quote, std::string& out, std::string_view badByte) {
  out += '"';
  size_t i = quote + 1;
  while (i < text.size()) {
    unsigned char c = text[i];
    if (c == '"') {
      out += '"';
      return i + 1;
    }
    if (c == '\\') {
      if (auto unit = EscapedUnit(text, i);
          unit && (IsHighSurrogate(*unit) || IsLowSurrogate(*unit))) {
        auto next = EscapedUnit(text, i + 6);
        if (IsHighSurrogate(*unit) && next && IsLowSurrogate(*next)) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
        continue;
      }
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (size_t length = SequenceLength(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += badByte;
      ++i;
    }
  }
  return i;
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
    size_t length = SequenceLength(text, i);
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

void WriteTime(std::string& out, const std::optional<util::Time>& time) {
  if (!time) {
    out += "null";
    return;
  }
  namespace chr = std::chrono;
  int64_t wall = time->UnixSeconds() + time->OffsetSeconds();
  int64_t days = wall / 86400, secondOfDay = wall % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  chr::year_month_day date{chr::sys_days(chr::days(days))};
  char text[64];
  int length = std::snprintf(text, sizeof text, "\"%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                             unsigned(date.month()), unsigned(date.day()), int(secondOfDay / 3600),
                             int(secondOfDay / 60 % 60), int(secondOfDay % 60));
  out.append(text, length);
  if (time->Nanos() != 0) {
    // NOLINTNEXTLINE(cert-err33-c): nine digits and a point always fit the buffer.
    std::snprintf(text, sizeof text, ".%09d", time->Nanos());
    std::string_view fraction = text;
    out.append(fraction.substr(0, fraction.find_last_not_of('0') + 1));
  }
  int offset = time->OffsetSeconds();
  if (offset == 0) {
    out += "Z\"";
  } else {
    // NOLINTNEXTLINE(cert-err33-c): offsets are under 100 hours, so the text always fits.
    std::snprintf(text, sizeof text, "%c%02d:%02d\"", offset < 0 ? '-' : '+',
                  std::abs(offset) / 3600, std::abs(offset) / 60 % 60);
    out += text;
  }
}

void WriteAny(std::string& out, const Any& value) {
  out += value.raw.empty() ? std::string_view("null") : std::string_view(value.raw);
}

// ---- Well-formedness ----

util::Status CheckWellFormed(std::string_view body) {
  std::string text = ForChecking(body);
  SyntaxCheck check;
  if (nlohmann::json::sax_parse(text, &check)) return {};
  if (check.complete) return util::Fail("invalid JSON: more data after the top-level value");
  // nlohmann counts the end of input as one more character read.
  if (check.errorPosition > text.size()) return util::Fail("unexpected end of JSON input");
  return util::Fail(SyntaxMessage(check.errorText));
}

}  // namespace json::detail
