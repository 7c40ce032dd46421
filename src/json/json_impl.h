// Template half of the wire codec: walks a record's field table for the writer and the
// reader. Text-level work (escaping, string tokens, the cursor over the body with its syntax
// checks, the scalar kinds) lives in json.cpp and json_text.cpp so it is compiled once.
// Include json.h, not this.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "json/json_text.h"

namespace json {
namespace detail {

template <class R>
concept Described = requires {
  WireFields(std::type_identity<R>{});
};

template <class M>
inline constexpr bool kIsRecordList = false;
template <Described R>
inline constexpr bool kIsRecordList<std::vector<std::optional<R>>> = true;

template <class M>
inline constexpr bool kUnsupported = false;

// A member kept in a form of its own and carried as one text (a list of name patterns):
// `WireText(const M&)` and `FromWireText(std::string_view, M&)`, found beside M, convert it.
template <class M>
concept TextCoded = requires(const M& value, M& read, std::string_view text) {
  { WireText(value) } -> std::same_as<std::string>;
  FromWireText(text, read);
};

// ---- Writing ----

void WriteText(std::string& out, std::string_view text);
void WriteTime(std::string& out, const std::optional<civil_time::Time>& time);
void WriteAny(std::string& out, const Any& value);

template <class M>
void WriteValue(std::string& out, const M& value);

template <class M>
bool IsEmpty(const M& value) {
  if constexpr (std::is_same_v<M, std::string> || kIsRecordList<M> ||
                std::is_same_v<M, std::vector<Any>>) {
    return value.empty();
  } else if constexpr (std::is_same_v<M, bool>) {
    return !value;
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return value == 0;
  } else if constexpr (std::is_same_v<M, Any>) {
    return value.raw.empty();
  } else if constexpr (std::is_same_v<M, std::optional<civil_time::Time>>) {
    return !value.has_value();
  } else if constexpr (TextCoded<M>) {
    return WireText(value).empty();
  } else {
    return false;  // a nested record always goes out
  }
}

template <Described R>
void WriteObject(std::string& out, const R& record) {
  out += '{';
  bool first = true;
  auto member = [&](const auto& field) {
    const auto& value = record.*field.member;
    if (field.omitEmpty && IsEmpty(value)) return;
    if (!first) out += ',';
    first = false;
    WriteText(out, field.key);
    out += ':';
    WriteValue(out, value);
  };
  std::apply([&](const auto&... fields) { (member(fields), ...); },
             WireFields(std::type_identity<R>{}));
  out += '}';
}

template <class M>
void WriteValue(std::string& out, const M& value) {
  if constexpr (std::is_same_v<M, std::string>) {
    WriteText(out, value);
  } else if constexpr (std::is_same_v<M, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<M, int64_t>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<M, std::optional<civil_time::Time>>) {
    WriteTime(out, value);
  } else if constexpr (std::is_same_v<M, Any>) {
    WriteAny(out, value);
  } else if constexpr (TextCoded<M>) {
    WriteText(out, WireText(value));
  } else if constexpr (Described<M>) {
    WriteObject(out, value);
  } else if constexpr (kIsRecordList<M> || std::is_same_v<M, std::vector<Any>>) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      if constexpr (kIsRecordList<M>) {
        if (value[i]) {
          WriteObject(out, *value[i]);
        } else {
          out += "null";
        }
      } else {
        WriteAny(out, value[i]);
      }
    }
    out += ']';
  } else {
    static_assert(kUnsupported<M>, "member kind has no wire form");
  }
}

// ---- Reading ----

enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull, kNone };

// Where a member sits, for messages; built on the stack as decoding descends.
struct Path {
  const Path* parent;
  std::string_view key;
};

// Deeper nesting is a syntax error, so that no body can exhaust the stack or the time of
// a run, wherever in the body it sits (members that are skipped included).
inline constexpr size_t kMaxDepth = 10000;

// A cursor that checks the syntax of the body as it reads it, in one pass. Every call that
// returns a failure has either met a syntax error (then SyntaxFailed() holds) or, for a
// time, a value that decoding cannot go past. It also keeps the first type error met.
class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}

  // The kind of the value at the cursor, after blanks; kNone when no value starts there.
  Kind Peek() {
    while (pos_ < body_.size() && isBlank(body_[pos_])) ++pos_;
    return pos_ < body_.size() ? kKindOf[static_cast<unsigned char>(body_[pos_])] : Kind::kNone;
  }

  // Each reads the value at the cursor, of the kind Peek() named, and moves past it.
  base::Status Text(std::string& value);
  base::Status Bool(bool& value);
  base::Status Null();
  base::Result<std::string_view> Number();
  // Any value, checked; its raw text.
  base::Result<std::string_view> Raw();
  base::Status Skip();
  // Skips the value at the cursor and checks that only blanks follow it.
  base::Status SkipWhole();

  base::Status EnterObject();
  // Moves to the next member, with the cursor on its value; false once the object is
  // closed. `first` says whether this is the object's first call. `key` may point into
  // the body or into the reader, and lasts until the next call.
  base::Result<bool> NextKey(bool first, std::string_view& key);
  base::Status EnterArray();
  // Whether another element follows (the cursor is then on it).
  base::Result<bool> NextElement(bool first);

  // Notes a value of the wrong kind for the field at `path` and skips it.
  base::Status Mismatch(const Path& path, std::string_view fieldType);
  // Notes a mismatch for a value already consumed, described as `value`.
  void NoteMismatch(const Path& path, std::string_view value, std::string_view fieldType);

  struct Verdict {
    bool commit;  // whether the record filled so far may replace the caller's
    base::Status result;
  };
  // The outcome of decoding a top-level value of `kind`, read with `status`: syntax errors
  // (those met, and in the rest of the body) first, then the reading's own failure, then
  // the kind of the top-level value, then the first type error.
  Verdict Conclude(Kind kind, base::Status status);

 private:
  static constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static constexpr std::array<Kind, 256> kKindOf = [] {
    std::array<Kind, 256> kinds{};
    kinds.fill(Kind::kNone);
    kinds['{'] = Kind::kObject;
    kinds['['] = Kind::kArray;
    kinds['"'] = Kind::kString;
    kinds['-'] = Kind::kNumber;
    for (char c = '0'; c <= '9'; ++c) kinds[static_cast<unsigned char>(c)] = Kind::kNumber;
    kinds['t'] = kinds['f'] = Kind::kBool;
    kinds['n'] = Kind::kNull;
    return kinds;
  }();

  base::Status syntaxError(size_t at, std::string_view what);
  base::Status stringFault(StringEnd end);
  base::Status literal(std::string_view word);
  // Opens an object or array at the cursor, counting its depth.
  base::Status enter();
  // Closes the container (and returns false) or moves past the separator before its next
  // member or element.
  base::Result<bool> next(bool first, char close);
  // Reads a member's key and its colon; only checks the key when `key` is null.
  base::Status key(std::string_view* key);
  // Within the innermost container Skip() has open: next() and, in an object, the key.
  base::Result<bool> moveInside(bool first);
  // Blanks up to the end of the body, and nothing else.
  base::Status end();

  std::string_view body_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  bool syntaxFailed_ = false;
  std::string key_;      // a key that held escapes, decoded
  std::string skipped_;  // the brackets Skip() has open, innermost last
  std::optional<base::Error> firstMismatch_;
};

// The index of the field `key` names, or keys.size(): an exact match first, then one
// that ignores case by simple case folding. Field keys are ASCII. The search for an exact
// match starts at `hint`, where the next member usually is.
size_t MatchField(std::span<const std::string_view> keys, std::string_view key, size_t hint = 0);

// Each returns a failure only when decoding must stop at once; type errors go to `in`.
base::Status ReadField(Reader& in, std::string& value, const Path& path);
base::Status ReadField(Reader& in, bool& value, const Path& path);
base::Status ReadField(Reader& in, int64_t& value, const Path& path);
base::Status ReadField(Reader& in, std::optional<civil_time::Time>& value, const Path& path);
base::Status ReadField(Reader& in, Any& value, const Path& path);
base::Status ReadField(Reader& in, std::vector<Any>& value, const Path& path);
template <Described R>
base::Status ReadField(Reader& in, R& record, const Path& path);
template <Described R>
base::Status ReadField(Reader& in, std::vector<std::optional<R>>& list, const Path& path);

template <TextCoded M>
base::Status ReadField(Reader& in, M& value, const Path& path) {
  std::string text = WireText(value);
  if (auto status = ReadField(in, text, path); !status) return status;
  FromWireText(text, value);
  return {};
}

template <Described R>
struct Table {
  static constexpr auto kFields = WireFields(std::type_identity<R>{});
  static constexpr size_t kSize = std::tuple_size_v<decltype(kFields)>;
  static constexpr auto kKeys = std::apply(
      [](const auto&... fields) { return std::array<std::string_view, kSize>{fields.key...}; },
      kFields);
  using FieldReader = base::Status (*)(Reader&, R&, const Path&);
  template <size_t I>
  static base::Status ReadOne(Reader& in, R& record, const Path& path) {
    return ReadField(in, record.*std::get<I>(kFields).member, path);
  }
  // One reading function per field, so a key finds its field's code in one step.
  static constexpr auto kReaders = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldReader, kSize>{&ReadOne<I>...};
  }
  (std::make_index_sequence<kSize>{});
};

// Fills `record` from the object at the cursor.
template <Described R>
base::Status ReadMembers(Reader& in, R& record, const Path* parent) {
  using T = Table<R>;
  if (auto status = in.EnterObject(); !status) return status;
  size_t hint = 0;
  std::string_view key;
  for (bool first = true;; first = false) {
    auto more = in.NextKey(first, key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    size_t index = MatchField(T::kKeys, key, hint);
    if (index == T::kSize) {
      if (auto status = in.Skip(); !status) return status;
      continue;
    }
    hint = index + 1;
    Path path{parent, T::kKeys[index]};
    if (auto status = T::kReaders[index](in, record, path); !status) return status;
  }
}

template <Described R>
base::Status ReadField(Reader& in, R& record, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      return in.Null();
    case Kind::kObject:
      return ReadMembers(in, record, &path);
    default:
      return in.Mismatch(path, "object");
  }
}

// Starts reading a list member into `list`: a null empties it, a value that is not an
// array is a type error and leaves it as it was. True when the elements follow.
template <class L>
base::Result<bool> BeginList(Reader& in, L& list, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      list.clear();
      if (auto status = in.Null(); !status) return std::unexpected(status.error());
      return false;
    case Kind::kArray:
      list.clear();
      if (auto status = in.EnterArray(); !status) return std::unexpected(status.error());
      return true;
    default:
      if (auto status = in.Mismatch(path, "list"); !status) return std::unexpected(status.error());
      return false;
  }
}

template <Described R>
base::Status ReadField(Reader& in, std::vector<std::optional<R>>& list, const Path& path) {
  auto begun = BeginList(in, list, path);
  if (!begun || !*begun) return begun ? base::Status() : std::unexpected(begun.error());
  for (bool first = true;; first = false) {
    auto more = in.NextElement(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    base::Status status;
    if (in.Peek() == Kind::kNull) {
      list.emplace_back();
      status = in.Null();
    } else {
      status = ReadField(in, list.emplace_back(R{}).value(), path);
    }
    if (!status) return status;
  }
}

}  // namespace detail

template <class R>
std::string Encode(const R& record) {
  static_assert(detail::Described<R>, "Encode needs a record with a WireFields description");
  std::string out;
  detail::WriteObject(out, record);
  return out;
}

template <class R>
base::Status Decode(std::string_view body, R& record) {
  static_assert(detail::Described<R>, "Decode needs a record with a WireFields description");
  detail::Reader in(body);
  // Filled in a copy, so that a syntax error anywhere in the body leaves `record` as it was.
  R scratch = record;
  detail::Kind kind = in.Peek();
  base::Status status =
      kind == detail::Kind::kObject ? detail::ReadMembers(in, scratch, nullptr) : in.Skip();
  auto verdict = in.Conclude(kind, std::move(status));
  if (verdict.commit) record = std::move(scratch);
  return verdict.result;
}

}  // namespace json
