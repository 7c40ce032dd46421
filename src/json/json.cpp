// Reading half of the wire codec that needs no templates: the cursor over a body, which
// checks its syntax while the record is filled (one pass, no document tree), key
// matching, and the scalar member kinds. The walk over a record's field table is in
// json_impl.h; string tokens are read in json_text.cpp.
//
// The reader's rules, for every record:
// - The whole body must be one well-formed JSON value, nested no deeper than kMaxDepth,
//   before any field is filled; an empty or cut-off body fails with "unexpected end of
//   JSON input". Numbers need not fit a double. A syntax error names its line and column,
//   never the bytes there, which could be part of a credential.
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

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "json/json_text.h"

namespace json::detail {
namespace {

std::string kindName(Kind kind) {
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
    case Kind::kNone:
      break;
  }
  return "value";
}

std::string pathText(const Path& path) {
  std::string text(path.key);
  for (const Path* p = path.parent; p != nullptr; p = p->parent) {
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): error messages only.
    text = std::string(p->key) + "." + text;
  }
  return text;
}

std::string mismatchText(const Path& path, std::string_view value, std::string_view fieldType) {
  return "cannot decode " + std::string(value) + " into field \"" + pathText(path) + "\" of type " +
         std::string(fieldType);
}

// Whether `key` equals the ASCII `fieldKey` once both are folded by simple case folding.
// Outside ASCII only U+017F (long s) and U+212A (Kelvin sign) fold onto ASCII letters.
bool equalsFolded(std::string_view fieldKey, std::string_view key) {
  size_t j = 0;
  for (size_t i = 0; i < key.size(); ++j) {
    if (j == fieldKey.size()) return false;
    char folded;
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      folded = base::AsciiLower(key[i]);
      ++i;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      folded = 's';
      i += 2;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      folded = 'k';
      i += 3;
    } else {
      return false;
    }
    if (folded != base::AsciiLower(fieldKey[j])) return false;
  }
  return j == fieldKey.size();
}

}  // namespace

// ---- Cursor ----

base::Status Reader::syntaxError(size_t at, std::string_view what) {
  syntaxFailed_ = true;
  if (at >= body_.size()) return base::Fail("unexpected end of JSON input");
  auto before = body_.substr(0, at);
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  size_t lineStart = before.rfind('\n');
  size_t column = lineStart == before.npos ? at + 1 : at - lineStart;
  return base::Fail("invalid JSON at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + std::string(what));
}

base::Status Reader::literal(std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k) {
    if (pos_ + k >= body_.size() || body_[pos_ + k] != word[k]) {
      return syntaxError(pos_ + k, "invalid literal");
    }
  }
  pos_ += word.size();
  return {};
}

base::Status Reader::enter() {
  if (++depth_ > kMaxDepth) {
    return syntaxError(pos_, "exceeded max depth of " + std::to_string(kMaxDepth));
  }
  ++pos_;
  return {};
}

base::Result<bool> Reader::next(bool first, char close) {
  Peek();
  if (pos_ < body_.size() && body_[pos_] == close) {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (pos_ >= body_.size() || body_[pos_] != ',') {
      return std::unexpected(
          syntaxError(pos_, close == '}' ? "expected ',' or '}'" : "expected ',' or ']'").error());
    }
    ++pos_;
  }
  return true;
}

base::Status Reader::key(std::string_view* key) {
  Peek();
  if (pos_ >= body_.size() || body_[pos_] != '"') {
    return syntaxError(pos_, "expected a string for the member's key");
  }
  StringEnd end = key != nullptr ? ReadString(body_, pos_, key_) : ScanString(body_, pos_);
  if (end.fault != TextFault::kNone) return stringFault(end);
  pos_ = end.next;
  if (key != nullptr) *key = key_;
  Peek();
  if (pos_ >= body_.size() || body_[pos_] != ':') return syntaxError(pos_, "expected ':'");
  ++pos_;
  return {};
}

base::Status Reader::stringFault(StringEnd end) {
  if (end.fault == TextFault::kEnd) return syntaxError(body_.size(), "");
  return syntaxError(end.next, end.fault == TextFault::kControlByte ? "control character in string"
                                                                    : "invalid escape in string");
}

base::Status Reader::Text(std::string& value) {
  StringEnd end = ReadString(body_, pos_, value);
  if (end.fault != TextFault::kNone) return stringFault(end);
  pos_ = end.next;
  return {};
}

base::Status Reader::Bool(bool& value) {
  bool isTrue = body_[pos_] == 't';
  if (auto status = literal(isTrue ? "true" : "false"); !status) return status;
  value = isTrue;
  return {};
}

base::Status Reader::Null() { return literal("null"); }

base::Result<std::string_view> Reader::Number() {
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  size_t start = pos_, i = pos_;
  auto digits = [&] {
    size_t from = i;
    while (i < body_.size() && body_[i] >= '0' && body_[i] <= '9') ++i;
    return i > from;
  };
  auto at = [&](auto... options) { return i < body_.size() && ((body_[i] == options) || ...); };
  if (at('-')) ++i;
  bool valid = true;
  if (at('0')) {
    ++i;
  } else {
    valid = digits();
  }
  if (valid && at('.')) {
    ++i;
    valid = digits();
  }
  if (valid && at('e', 'E')) {
    ++i;
    if (at('+', '-')) ++i;
    valid = digits();
  }
  if (!valid) return std::unexpected(syntaxError(i, "invalid number").error());
  pos_ = i;
  return body_.substr(start, i - start);
}

base::Status Reader::Skip() {
  // A loop over an explicit stack of open brackets, not recursion, so that the depth of
  // what is skipped costs memory in proportion, never the call stack.
  skipped_.clear();
  while (true) {
    bool valueFollows = false;
    switch (Peek()) {
      case Kind::kObject:
      case Kind::kArray: {
        char open = body_[pos_];
        if (auto status = enter(); !status) return status;
        skipped_ += open;
        auto more = moveInside(true);
        if (!more) return std::unexpected(more.error());
        valueFollows = *more;
        break;
      }
      case Kind::kString: {
        StringEnd end = ScanString(body_, pos_);
        if (end.fault != TextFault::kNone) return stringFault(end);
        pos_ = end.next;
        break;
      }
      case Kind::kNumber:
        if (auto number = Number(); !number) return std::unexpected(number.error());
        break;
      case Kind::kBool:
        if (auto status = literal(body_[pos_] == 't' ? "true" : "false"); !status) return status;
        break;
      case Kind::kNull:
        if (auto status = Null(); !status) return status;
        break;
      case Kind::kNone:
        return syntaxError(pos_, "expected a value");
    }
    // After a whole value: close what it ends until another value follows.
    while (!valueFollows) {
      if (skipped_.empty()) return {};
      auto more = moveInside(false);
      if (!more) return std::unexpected(more.error());
      valueFollows = *more;
    }
  }
}

base::Result<bool> Reader::moveInside(bool first) {
  bool object = skipped_.back() == '{';
  auto more = next(first, object ? '}' : ']');
  if (!more) return more;
  if (!*more) {
    skipped_.pop_back();
    return false;
  }
  if (object) {
    if (auto status = key(nullptr); !status) return std::unexpected(status.error());
  }
  return true;
}

base::Result<std::string_view> Reader::Raw() {
  Peek();
  size_t start = pos_;
  if (auto status = Skip(); !status) return std::unexpected(status.error());
  return body_.substr(start, pos_ - start);
}

base::Status Reader::EnterObject() { return enter(); }

base::Result<bool> Reader::NextKey(bool first, std::string_view& key) {
  auto more = next(first, '}');
  if (!more || !*more) return more;
  if (auto status = this->key(&key); !status) return std::unexpected(status.error());
  return true;
}

base::Status Reader::EnterArray() { return enter(); }

base::Result<bool> Reader::NextElement(bool first) { return next(first, ']'); }

base::Status Reader::Mismatch(const Path& path, std::string_view fieldType) {
  Kind kind = Peek();
  auto raw = Raw();
  if (!raw) return std::unexpected(raw.error());
  // A number's text is safe to show; a string's could be a credential.
  NoteMismatch(path, kind == Kind::kNumber ? "number " + std::string(*raw) : kindName(kind),
               fieldType);
  return {};
}

void Reader::NoteMismatch(const Path& path, std::string_view value, std::string_view fieldType) {
  if (!firstMismatch_) firstMismatch_ = base::Error{mismatchText(path, value, fieldType)};
}

Reader::Verdict Reader::Conclude(Kind kind, base::Status status) {
  if (syntaxFailed_) return {false, std::move(status)};
  if (!status) {
    // Reading stopped before the end (a bad time); the rest must still be well-formed
    // for what was read to count.
    if (auto wellFormed = Reader(body_).SkipWhole(); !wellFormed) {
      return {false, std::move(wellFormed)};
    }
    return {true, std::move(status)};
  }
  if (auto atEnd = end(); !atEnd) return {false, std::move(atEnd)};
  if (kind == Kind::kNull) return {false, {}};
  if (kind != Kind::kObject) {
    return {false, base::Fail("cannot decode " + kindName(kind) + " into a record")};
  }
  if (firstMismatch_) return {true, std::unexpected(*firstMismatch_)};
  return {true, {}};
}

base::Status Reader::SkipWhole() {
  if (auto status = Skip(); !status) return status;
  return end();
}

base::Status Reader::end() {
  if (Peek(); pos_ < body_.size()) {
    return syntaxError(pos_, "more data after the top-level value");
  }
  return {};
}

// ---- Keys and scalar kinds ----

size_t MatchField(std::span<const std::string_view> keys, std::string_view key, size_t hint) {
  for (size_t k = 0, i = hint; k < keys.size(); ++k, ++i) {
    if (i >= keys.size()) i = 0;
    if (keys[i] == key) return i;
  }
  // Keys the service sends are ASCII, and an ASCII key can only fold onto a field key of
  // its own length: that one comparison spares the folding of every member no field reads.
  bool ascii = std::all_of(key.begin(), key.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (size_t i = 0; i < keys.size(); ++i) {
    if ((!ascii || keys[i].size() == key.size()) && equalsFolded(keys[i], key)) return i;
  }
  return keys.size();
}

base::Status ReadField(Reader& in, std::string& value, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      return in.Null();
    case Kind::kString:
      return in.Text(value);
    default:
      return in.Mismatch(path, "string");
  }
}

base::Status ReadField(Reader& in, bool& value, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      return in.Null();
    case Kind::kBool:
      return in.Bool(value);
    default:
      return in.Mismatch(path, "bool");
  }
}

base::Status ReadField(Reader& in, int64_t& value, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      return in.Null();
    case Kind::kNumber:
      break;
    default:
      return in.Mismatch(path, "int64");
  }
  auto raw = in.Number();
  if (!raw) return std::unexpected(raw.error());
  // Only a plain base-10 integer in range: no fraction, no exponent, no rounding.
  int64_t number = 0;
  auto [end, error] = std::from_chars(raw->data(), raw->data() + raw->size(), number);
  if (error != std::errc() || end != raw->data() + raw->size()) {
    in.NoteMismatch(path, "number " + std::string(*raw), "int64");
  } else {
    value = number;
  }
  return {};
}

base::Status ReadField(Reader& in, std::optional<civil_time::Time>& value, const Path& path) {
  // Unlike other kinds, a time in the wrong form stops decoding at once.
  Kind kind = in.Peek();
  switch (kind) {
    case Kind::kNull:
      return in.Null();
    case Kind::kString:
      break;
    default:
      if (auto skipped = in.Skip(); !skipped) return skipped;
      return base::Fail(mismatchText(path, kindName(kind), "RFC 3339 time"));
  }
  std::string text;
  if (auto status = in.Text(text); !status) return status;
  auto time = civil_time::Time::ParseRFC3339(text);
  if (!time) return base::Fail("field \"" + pathText(path) + "\": " + time.error().text);
  value = *time;
  return {};
}

base::Status ReadField(Reader& in, Any& value, const Path&) {
  if (in.Peek() == Kind::kNull) {
    value.raw.clear();
    return in.Null();
  }
  auto raw = in.Raw();
  if (!raw) return std::unexpected(raw.error());
  value.raw = *raw;
  return {};
}

base::Status ReadField(Reader& in, std::vector<Any>& value, const Path& path) {
  auto begun = BeginList(in, value, path);
  if (!begun || !*begun) return begun ? base::Status() : std::unexpected(begun.error());
  for (bool first = true;; first = false) {
    auto more = in.NextElement(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto status = ReadField(in, value.emplace_back(), path); !status) return status;
  }
}

}  // namespace json::detail

namespace json {

base::Status CheckSyntax(std::string_view body) { return detail::Reader(body).SkipWhole(); }

}  // namespace json
