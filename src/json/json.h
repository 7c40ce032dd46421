// Room json/: the wire codec, JSON text to and from described records. It knows no
// record of the drive service (those live in drive/ with their field tables) and nothing of
// how bodies travel; it may use only base/ and civil_time/ (for times on the wire).
// Why not a library: nlohmann/json, which the tests use, reads text into a document tree
// first, so every listing page would be held twice and copied into its records member by
// member; this codec fills each described record straight from the text in one pass, with
// a depth limit of its own (json_impl.h's kMaxDepth), and reads RFC 3339 times as it goes.
//
// The wire codec. Each record is described once, as a tuple of fields (key, member,
// omit-when-empty) returned by a `WireFields(std::type_identity<Record>)` function found
// next to the record; that one description drives both the writer and the reader, so no
// record has parsing code of its own.
//
//   inline constexpr auto WireFields(std::type_identity<FileRef>) {
//     return std::tuple{json::F("drive_id", &FileRef::DriveId),
//                       json::F("file_id", &FileRef::FileId)};
//   }
//
// Member kinds: std::string (text), bool, int64_t (integer), std::optional<civil_time::Time>
// (RFC 3339 time; empty when the member was absent or null), json::Any (any JSON value, kept
// unexamined), a nested described record (object), std::vector<std::optional<R>> for a
// described R (list of objects; a null element is an empty entry), std::vector<json::Any>,
// and a type with WireText/FromWireText beside it (one text, see json_impl.h's TextCoded).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace json {

enum FieldFlags { kNone = 0, kOmitEmpty = 1 };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool omitEmpty;
};

template <class R, class M>
constexpr Field<R, M> F(std::string_view key, M R::*member, FieldFlags flags = kNone) {
  return Field<R, M>{key, member, (flags & kOmitEmpty) != 0};
}

// Any JSON value, held as its raw text; empty when the member was absent or null.
struct Any {
  std::string raw;
  bool operator==(const Any&) const = default;
};

// Compact JSON of `record`, members in field order. Encoding our records cannot fail.
template <class R>
std::string Encode(const R& record);

// The body sent when a call has no request value.
inline constexpr std::string_view kNullBody = "null";

// Fills `record` from `body` following the reader's rules (see json.cpp).
template <class R>
base::Status Decode(std::string_view body, R& record);

// Whether `body` is one well-formed JSON value of any kind, with only blanks around it;
// the reader's syntax error when it is not. Fills nothing.
base::Status CheckSyntax(std::string_view body);

}  // namespace json

// Template definitions.
#include "json/json_impl.h"
