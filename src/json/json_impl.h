// Template half of the wire codec: walks a record's field table for the writer and the
// reader. Text-level work (escaping, the well-formedness check, the cursor over the body,
// the scalar kinds) lives in json.cpp so it is compiled once. Include json.h, not this.
#pragma once

#include <array>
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

#include "util/error.h"
#include "util/time.h"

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

// ---- Writing ----

void WriteText(std::string& out, std::string_view text);
void WriteTime(std::string& out, const std::optional<util::Time>& time);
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
  } else if constexpr (std::is_same_v<M, std::optional<util::Time>>) {
    return !value.has_value();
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
  } else if constexpr (std::is_same_v<M, std::optional<util::Time>>) {
    WriteTime(out, value);
  } else if constexpr (std::is_same_v<M, Any>) {
    WriteAny(out, value);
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

enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull };

// Where a member sits, for messages; built on the stack as decoding descends.
struct Path {
  const Path* parent;
  std::string_view key;
};

// Fails unless `body` is exactly one well-formed JSON value.
util::Status CheckWellFormed(std::string_view body);

// A cursor over a body that CheckWellFormed accepted; it relies on that and does no
// syntax checking of its own. It also keeps the first type error met.
class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}

  Kind Peek();
  // The text of the value at the cursor, which moves past it.
  std::string_view Raw();
  void Skip() { Raw(); }
  std::string Text();
  bool Bool();
  void Null();

  void EnterObject();
  // The next member's key with the cursor on its value; empty once the object is closed.
  std::optional<std::string> NextKey();
  void EnterArray();
  // Whether another element follows (the cursor is then on it).
  bool NextElement();

  // Notes a value of the wrong kind for the field at `path` and skips it.
  void Mismatch(const Path& path, std::string_view fieldType);
  // Notes a mismatch for a value already consumed, described as `value`.
  void NoteMismatch(const Path& path, std::string_view value, std::string_view fieldType);
  util::Status Outcome() const;

  // The failure for a top-level value that is neither an object nor null.
  util::Status NotAnObject();

 private:
  void SkipSpace();
  size_t StringEnd(size_t quote) const;

  std::string_view body_;
  size_t pos_ = 0;
  std::optional<util::Error> firstMismatch_;
};

// The index of the field `key` names, or keys.size(): an exact match first, then one
// that ignores case by simple case folding. Field keys are ASCII.
size_t MatchField(std::span<const std::string_view> keys, std::string_view key);

// Each returns a failure only when decoding must stop at once; type errors go to `in`.
util::Status ReadField(Reader& in, std::string& value, const Path& path);
util::Status ReadField(Reader& in, bool& value, const Path& path);
util::Status ReadField(Reader& in, int64_t& value, const Path& path);
util::Status ReadField(Reader& in, std::optional<util::Time>& value, const Path& path);
util::Status ReadField(Reader& in, Any& value, const Path& path);
util::Status ReadField(Reader& in, std::vector<Any>& value, const Path& path);
template <Described R>
util::Status ReadField(Reader& in, R& record, const Path& path);
template <Described R>
util::Status ReadField(Reader& in, std::vector<std::optional<R>>& list, const Path& path);

// Fills `record` from the object at the cursor.
template <Described R>
util::Status ReadMembers(Reader& in, R& record, const Path* parent) {
  static constexpr auto kFields = WireFields(std::type_identity<R>{});
  static constexpr auto kKeys = std::apply(
      [](const auto&... fields) {
        return std::array<std::string_view, sizeof...(fields)>{fields.key...};
      },
      kFields);
  in.EnterObject();
  while (auto key = in.NextKey()) {
    size_t index = MatchField(kKeys, *key);
    if (index == kKeys.size()) {
      in.Skip();
      continue;
    }
    Path path{parent, kKeys[index]};
    util::Status status;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((I == index ? (void)(status = ReadField(in, record.*std::get<I>(kFields).member, path))
                   : void()),
       ...);
    }
    (std::make_index_sequence<kKeys.size()>{});
    if (!status) return status;
  }
  return {};
}

template <Described R>
util::Status ReadField(Reader& in, R& record, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      in.Null();
      return {};
    case Kind::kObject:
      return ReadMembers(in, record, &path);
    default:
      in.Mismatch(path, "object");
      return {};
  }
}

// Starts reading a list member into `list`: a null empties it, a value that is not an
// array is a type error and leaves it as it was. True when the elements follow.
template <class L>
bool BeginList(Reader& in, L& list, const Path& path) {
  switch (in.Peek()) {
    case Kind::kNull:
      in.Null();
      list.clear();
      return false;
    case Kind::kArray:
      list.clear();
      in.EnterArray();
      return true;
    default:
      in.Mismatch(path, "list");
      return false;
  }
}

template <Described R>
util::Status ReadField(Reader& in, std::vector<std::optional<R>>& list, const Path& path) {
  if (!BeginList(in, list, path)) return {};
  while (in.NextElement()) {
    if (in.Peek() == Kind::kNull) {
      in.Null();
      list.emplace_back();
      continue;
    }
    if (auto status = ReadField(in, list.emplace_back(R{}).value(), path); !status) return status;
  }
  return {};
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
util::Status Decode(std::string_view body, R& record) {
  static_assert(detail::Described<R>, "Decode needs a record with a WireFields description");
  if (auto wellFormed = detail::CheckWellFormed(body); !wellFormed) return wellFormed;
  detail::Reader in(body);
  switch (in.Peek()) {
    case detail::Kind::kNull:
      return {};
    case detail::Kind::kObject:
      break;
    default:
      return in.NotAnObject();
  }
  if (auto status = detail::ReadMembers(in, record, nullptr); !status) return status;
  return in.Outcome();
}

}  // namespace json
