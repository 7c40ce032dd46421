// Reading half of the wire codec that needs no templates: a cursor over a body already
// found well-formed, key matching, and the scalar member kinds. The walk over a record's
// field table is in json_impl.h; texts are escaped and checked in json_text.cpp.
//
// The reader's rules, for every record:
// - The whole body must be one well-formed JSON value before any field is filled; an empty
//   or cut-off body fails with "unexpected end of JSON input".
// - A top-level null fills nothing and succeeds; any top-level value but an object fails.
// - A key names a field exactly, or else ignoring case by simple case folding; members
//   naming no field are skipped; a later duplicate overwrites an earlier one.
// - null leaves text, integer, bool, time and nested-record fields as they were and
//   empties lists and any-values; a null list element is an empty entry. A list is
//   replaced as a whole; a nested record is filled member by member.
// - A value of the wrong kind, or an integer with a fraction, an exponent or beyond the
//   int64 range, leaves its field as it was; decoding goes on and the first such error
//   fails the call at the end. A time that is not RFC 3339 text fails the call at once.
// - Bytes in strings that are not UTF-8, and escaped surrogates without a partner, read
//   as U+FFFD. Any-values keep the member's raw text.
#include "json/json.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "json/json_text.h"

namespace json::detail {
namespace {

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kNull:
      return "null";
  }
  return "value";
}

std::string PathText(const Path& path) {
  std::string text(path.key);
  for (const Path* p = path.parent; p != nullptr; p = p->parent) {
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): error messages only.
    text = std::string(p->key) + "." + text;
  }
  return text;
}

std::string MismatchText(const Path& path, std::string_view value, std::string_view fieldType) {
  return "cannot decode " + std::string(value) + " into field \"" + PathText(path) + "\" of type " +
         std::string(fieldType);
}

// `key` lower-cased by simple case folding, as far as it can equal an ASCII key; empty
// when it holds any other non-ASCII character. Outside ASCII only U+017F (long s) and
// U+212A (Kelvin sign) fold onto ASCII letters.
std::optional<std::string> FoldToAscii(std::string_view key) {
  std::string folded;
  for (size_t i = 0; i < key.size();) {
    unsigned char c = key[i];
    if (c < 0x80) {
      folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ++i;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      folded += 's';
      i += 2;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      folded += 'k';
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return folded;
}

bool EqualsFolded(std::string_view fieldKey, std::string_view folded) {
  if (fieldKey.size() != folded.size()) return false;
  for (size_t i = 0; i < fieldKey.size(); ++i) {
    char c = fieldKey[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != folded[i]) return false;
  }
  return true;
}

}  // namespace

// ---- Cursor ----

void Reader::SkipSpace() {
  while (pos_ < body_.size() && (body_[pos_] == ' ' || body_[pos_] == '\t' || body_[pos_] == '\n' ||
                                 body_[pos_] == '\r')) {
    ++pos_;
  }
}

size_t Reader::StringEnd(size_t quote) const {
  size_t i = quote + 1;
  while (body_[i] != '"') i += body_[i] == '\\' ? 2 : 1;
  return i + 1;
}

Kind Reader::Peek() {
  SkipSpace();
  switch (body_[pos_]) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case 'n':
      return Kind::kNull;
    default:
      return Kind::kNumber;
  }
}

std::string_view Reader::Raw() {
  SkipSpace();
  size_t start = pos_;
  char c = body_[pos_];
  if (c == '"') {
    pos_ = StringEnd(pos_);
  } else if (c == '{' || c == '[') {
    int depth = 0;
    do {
      c = body_[pos_];
      if (c == '"') {
        pos_ = StringEnd(pos_);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++pos_;
    } while (depth > 0);
  } else {
    // A number or literal runs to the next blank, separator or closing bracket.
    while (pos_ < body_.size() &&
           std::string_view(" \t\r\n,]}").find(body_[pos_]) == std::string_view::npos) {
      ++pos_;
    }
  }
  return body_.substr(start, pos_ - start);
}

std::string Reader::Text() {
  std::string_view token = Raw();
  std::string mended;
  MendString(token, 0, mended, kReplacement);
  if (token.find('\\') == std::string_view::npos) return mended.substr(1, mended.size() - 2);
  auto value = nlohmann::json::parse(mended, nullptr, /*allow_exceptions=*/false);
  // The token passed the well-formedness check, so it always parses to a string.
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool Reader::Bool() { return Raw() == "true"; }

void Reader::Null() { Raw(); }

void Reader::EnterObject() {
  SkipSpace();
  ++pos_;
}

std::optional<std::string> Reader::NextKey() {
  SkipSpace();
  if (body_[pos_] == '}') {
    ++pos_;
    return std::nullopt;
  }
  if (body_[pos_] == ',') ++pos_;
  std::string key = Text();
  SkipSpace();
  ++pos_;  // the colon
  return key;
}

void Reader::EnterArray() {
  SkipSpace();
  ++pos_;
}

bool Reader::NextElement() {
  SkipSpace();
  if (body_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (body_[pos_] == ',') ++pos_;
  return true;
}

void Reader::Mismatch(const Path& path, std::string_view fieldType) {
  Kind kind = Peek();
  std::string_view raw = Raw();
  // A number's text is safe to show; a string's could be a credential.
  std::string value = kind == Kind::kNumber ? "number " + std::string(raw) : KindName(kind);
  NoteMismatch(path, value, fieldType);
}

void Reader::NoteMismatch(const Path& path, std::string_view value, std::string_view fieldType) {
  if (!firstMismatch_) firstMismatch_ = util::Error{MismatchText(path, value, fieldType)};
}

util::Status Reader::Outcome() const {
  if (firstMismatch_) return std::unexpected(*firstMismatch_);
  return {};
}

util::Status Reader::NotAnObject() {
  return util::Fail("cannot decode " + KindName(Peek()) + " into a record");
}

// ---- Keys and scalar kinds ----

size_t MatchField(std::span<const std::string_view> keys, std::string_view key) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  auto folded = FoldToAscii(key);
  if (!folded) return keys.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (EqualsFolded(keys[i], *folded)) return i;
  }
  return keys.size();
}

util::Status ReadField(Reader& in, std::string& value, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      in.Null();
      break;
    case Kind::kString:
      value = in.Text();
      break;
    default:
      in.Mismatch(path, "string");
  }
  return {};
}

util::Status ReadField(Reader& in, bool& value, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      in.Null();
      break;
    case Kind::kBool:
      value = in.Bool();
      break;
    default:
      in.Mismatch(path, "bool");
  }
  return {};
}

util::Status ReadField(Reader& in, int64_t& value, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      in.Null();
      return {};
    case Kind::kNumber:
      break;
    default:
      in.Mismatch(path, "int64");
      return {};
  }
  // Only a plain base-10 integer in range: no fraction, no exponent, no rounding.
  std::string_view raw = in.Raw();
  int64_t number = 0;
  auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
  if (error != std::errc() || end != raw.data() + raw.size()) {
    in.NoteMismatch(path, "number " + std::string(raw), "int64");
  } else {
    value = number;
  }
  return {};
}

util::Status ReadField(Reader& in, std::optional<util::Time>& value, const Path& path) {
  // Unlike other kinds, a time in the wrong form stops decoding at once.
  switch (in.Peek()) {
    case Kind::kNull:
      in.Null();
      return {};
    case Kind::kString:
      break;
    default: {
      Kind kind = in.Peek();
      in.Skip();
      return util::Fail(MismatchText(path, KindName(kind), "RFC 3339 time"));
    }
  }
  auto time = util::Time::ParseRFC3339(in.Text());
  if (!time) return util::Fail("field \"" + PathText(path) + "\": " + time.error().Text());
  value = *time;
  return {};
}

util::Status ReadField(Reader& in, Any& value, const Path&) {
  if (in.Peek() == Kind::kNull) {
    in.Null();
    value.raw.clear();
  } else {
    value.raw = in.Raw();
  }
  return {};
}

util::Status ReadField(Reader& in, std::vector<Any>& value, const Path& path) {
  if (!BeginList(in, value, path)) return {};
  while (in.NextElement()) (void)ReadField(in, value.emplace_back(), path);
  return {};
}

}  // namespace json::detail
