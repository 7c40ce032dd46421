/*
 * Checks the wire codec from the outside, by encoding and decoding small records whose field
 * tables stand next to them. The writing tests compare whole output strings, so member order,
 * commas and escapes are all pinned. The reading tests mostly run rows through one helper: a
 * record with known old values is decoded into, and both the error's opening text and the complete
 * resulting record are compared. That shows which fields survive a failure as well as which ones
 * change. Syntax errors, type errors and bad times are kept apart because they differ in how much
 * of the body reaches the record.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "civil_time/time.h"

namespace json {
namespace {

using civil_time::Time;

struct Owner {
  std::string Name;
  bool Flag = false;
  bool operator==(const Owner&) const = default;
};

// Found by argument-dependent lookup through `std::type_identity<Owner>`, so it has to stay in the
// namespace of `Owner`. It must also stay constexpr, since the reader's `Table` stores its result
// as a compile-time constant.
constexpr auto WireFields(std::type_identity<Owner>) {
  return std::tuple{F("name", &Owner::Name), F("flag", &Owner::Flag)};
}

struct Item {
  std::string Id;
  int64_t Size = 0;
  std::optional<Time> At;
  bool operator==(const Item&) const = default;
};

constexpr auto WireFields(std::type_identity<Item>) {
  return std::tuple{F("id", &Item::Id), F("size", &Item::Size), F("at", &Item::At)};
}

// Every member kind, in an order that differs from the alphabet.
struct Request {
  // The members are filled by position in the writing test, so reordering them breaks that
  // initialiser. The order on the wire comes from the table below instead.
  std::string Text;
  int64_t Count = 0;
  bool On = false;
  std::optional<Time> When;
  Any Extra;
  Owner Who;
  std::vector<std::optional<Item>> Items;
  std::vector<Any> Links;
};

constexpr auto WireFields(std::type_identity<Request>) {
  using R = Request;
  return std::tuple{F("text", &R::Text),   F("count", &R::Count), F("on", &R::On),
                    F("when", &R::When),   F("extra", &R::Extra), F("who", &R::Who),
                    F("items", &R::Items), F("links", &R::Links)};
}

// One omittable member for each kind that can be empty. A nested record is absent because
// `IsEmpty` returns false for it whatever it holds.
struct Sparse {
  std::string Kept;
  std::string Text;
  int64_t Count = 0;
  bool On = false;
  std::optional<Time> When;
  Any Extra;
  std::vector<std::optional<Item>> Items;
  std::vector<Any> Links;
};

constexpr auto WireFields(std::type_identity<Sparse>) {
  using R = Sparse;
  // Left without the flag, so that an empty text is seen to be written when omission was not asked
  // for.
  return std::tuple{F("kept", &R::Kept),
                    F("text", &R::Text, kOmitEmpty),
                    F("count", &R::Count, kOmitEmpty),
                    F("on", &R::On, kOmitEmpty),
                    F("when", &R::When, kOmitEmpty),
                    F("extra", &R::Extra, kOmitEmpty),
                    F("items", &R::Items, kOmitEmpty),
                    F("links", &R::Links, kOmitEmpty)};
}

struct Reply {
  std::string Name;
  int64_t Size = 0;
  bool Hidden = false;
  std::optional<Time> CreatedAt;
  Any Extra;
  Owner Who;
  std::vector<std::optional<Item>> Items;
  std::vector<Any> Links;
  // Comes last in the cases that use it, to show that decoding went on past earlier trouble. Its
  // key also holds a k, which the case folding rows need for the Kelvin sign, as "size" supplies
  // the s.
  std::string Marker;
  bool operator==(const Reply&) const = default;
};

constexpr auto WireFields(std::type_identity<Reply>) {
  using R = Reply;
  return std::tuple{F("name", &R::Name),     F("size", &R::Size),
                    F("hidden", &R::Hidden), F("created_at", &R::CreatedAt),
                    F("extra", &R::Extra),   F("who", &R::Who),
                    F("items", &R::Items),   F("links", &R::Links),
                    F("marker", &R::Marker)};
}

// Dereferences the parse result unchecked, so `text` must be a valid RFC 3339 time.
Time At(const char* text) { return *Time::ParseRFC3339(text); }

std::string EncodeText(std::string text) { return Encode(Owner{std::move(text), false}); }

TEST(JsonWrite, TextEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"tab, line feed, return", "\t\n\r", R"("\t\n\r")"},
      {"other control bytes", std::string("\b\f\x01\x1f\0", 5),
       R"("\u0008\u000c\u0001\u001f\u0000")"},
      {"html characters", "<a href=x&y>", R"("\u003ca href=x\u0026y\u003e")"},
      {"line and paragraph separators", "\u2028\u2029", R"("\u2028\u2029")"},
      {"solidus and delete", "a/b\x7f", "\"a/b\x7f\""},
      {"multi-byte characters raw", "\u00e9\u4e2d\U0001F600\uFFFD",
       "\"\u00e9\u4e2d\U0001F600\uFFFD\""},
      {"stray continuation byte",
       "a\x80"
       "b",
       R"("a\ufffdb")"},
      {"byte 0xff", "\xff", R"("\ufffd")"},
      {"cut-off sequence, one per byte",
       "\xe2\x82"
       "a",
       R"("\ufffd\ufffda")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"sequence cut by the end", "\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeText(c.text), R"({"name":)" + c.json + R"(,"flag":false})");
  }
}

TEST(JsonWrite, MembersInFieldOrderCompact) {
  // An unset time and an `Any` without raw text both come out as null, while empty lists stay `[]`
  // and the nested record is written with its own defaults.
  Request empty;
  EXPECT_EQ(Encode(empty), R"({"text":"","count":0,"on":false,"when":null,"extra":null,)"
                           R"("who":{"name":"","flag":false},"items":[],"links":[]})");

  // The fraction .50 should come back as .5 with the offset +05:30 kept, and the disengaged list
  // entry as null rather than being dropped.
  Request full{"t<",
               -42,
               true,
               At("2024-03-05T09:07:03.50+05:30"),
               Any{R"({"a":1})"},
               Owner{"o", true},
               {Item{"i", 9, At("2024-01-01T00:00:00Z")}, std::nullopt},
               {Any{"1"}, Any{}}};
  EXPECT_EQ(Encode(full),
            R"({"text":"t\u003c","count":-42,"on":true,"when":"2024-03-05T09:07:03.5+05:30",)"
            R"("extra":{"a":1},"who":{"name":"o","flag":true},)"
            R"("items":[{"id":"i","size":9,"at":"2024-01-01T00:00:00Z"},null],)"
            R"("links":[1,null]})");
}

TEST(JsonWrite, OmitEmptyLeavesOutEmptyValuesOnly) {
  EXPECT_EQ(Encode(Sparse{}), R"({"kept":""})");
  // Values that look empty but are not: the Unix epoch is a set time, `Any{"0"}` has raw text, and
  // a list holding one null still has an element. The offset of -3600 seconds turns the epoch into
  // 23:00 on the day before.
  Sparse full{"", "x", 1, true, Time::FromUnix(0, 0, -3600), Any{"0"}, {std::nullopt}, {Any{}}};
  EXPECT_EQ(Encode(full), R"({"kept":"","text":"x","count":1,"on":true,)"
                          R"("when":"1969-12-31T23:00:00-01:00","extra":0,"items":[null],)"
                          R"("links":[null]})");
}

// The record every reading case starts from, so that "unchanged" is visible.
Reply Before() {
  Reply r;
  r.Name = "old";
  r.Size = 7;
  r.Hidden = true;
  r.CreatedAt = At("2020-01-01T00:00:00Z");
  r.Extra = Any{"\"old\""};
  // `Flag` starts false and `Name` filled, so a body that sets just the flag can show that a
  // nested object merges into the member instead of replacing it.
  r.Who = Owner{"old owner", false};
  r.Items = {Item{"old item", 1, std::nullopt}};
  r.Links = {Any{"0"}};
  r.Marker = "old marker";
  return r;
}

struct ReadCase {
  const char* name;
  std::string body;
  std::string error;  // the failure's text begins with this; empty for success
  // Applied to the expected record, not the decoded one. A row without it demands that the record
  // still equals `Before()`.
  std::function<void(Reply&)> change = [](Reply&) {};
};

void RunReadCases(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply got = Before();
    auto status = Decode(c.body, got);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, which is when there is an
      // error to read.
      EXPECT_TRUE(status.has_value()) << status.error().text;
    } else {
      // Must be an ASSERT, since the next line reads the error. It returns from this helper, so
      // the rows after a failing one are not run.
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().text.substr(0, c.error.size()), c.error) << status.error().text;
    }
    // Compared after failures too: a type error or a bad time still commits what was read, and a
    // syntax error must commit nothing.
    Reply want = Before();
    c.change(want);
    EXPECT_TRUE(got == want);
  }
}

TEST(JsonRead, SyntaxErrorsLeaveTheRecordUntouched) {
  const std::string kEnd = "unexpected end of JSON input";
  const std::string kBad = "invalid JSON";
  // What counts is where the syntax breaks: a second value, even a cut-off one, is already wrong
  // at its first byte and so is not reported as an unexpected end. The last row has a type error
  // first, yet the syntax error is the one reported and the new name is discarded with the scratch
  // copy. Bodies holding a NUL need an explicit length, or the string would end there.
  RunReadCases({
      {"empty", "", kEnd},
      {"blanks only", " \t\r\n", kEnd},
      {"cut-off object", R"({"name":"new")", kEnd},
      {"cut-off string", R"({"name":"ne)", kEnd},
      {"cut-off escape", R"({"name":"\u00)", kEnd},
      {"cut-off literal", R"({"hidden":tru)", kEnd},
      {"cut-off exponent", R"({"size":1e)", kEnd},
      {"cut-off after comma", R"({"name":"new",)", kEnd},
      {"trailing comma", R"({"name":"new",})", kBad},
      {"single quotes", R"({'name':'new'})", kBad},
      {"second value", R"({"name":"new"} {})", kBad},
      {"cut-off second value", R"({"name":"new"} "x)", kBad},
      {"garbage after value", R"({"name":"new"}x)", kBad},
      {"byte order mark", "\xef\xbb\xbf{}", kBad},
      {"NUL after value", std::string("{}\0", 3), kBad},
      {"NUL inside value", std::string("{\"name\":\0}", 10), kBad},
      {"control byte in string", "{\"name\":\"a\x01\"}", kBad},
      {"bad escape", R"({"name":"\x"})", kBad},
      {"leading zero", R"({"size":01})", kBad},
      {"plus sign", R"({"size":+1})", kBad},
      {"bare fraction", R"({"size":.5})", kBad},
      {"empty fraction", R"({"size":1.})", kBad},
      {"NaN", R"({"size":NaN})", kBad},
      {"comment", R"({/*c*/"size":1})", kBad},
      {"upper-case literal", R"({"hidden":True})", kBad},
      {"invalid byte outside strings", "{\"size\":1\xff}", kBad},
      {"vertical tab as blank", "\v{}", kBad},
      {"syntax error after a type error", R"({"size":"x","name":"new",})", kBad},
  });
}

TEST(JsonRead, SyntaxErrorTextNamesThePlaceButNotTheBody) {
  Reply r;
  // The control byte sits inside the string, so the failure arises right after the text that must
  // not leak into the message.
  auto status = Decode("{\"name\":\"secret-token\x01\"}", r);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text.find("secret"), std::string::npos) << status.error().text;
  EXPECT_NE(status.error().text.find("line 1, column"), std::string::npos) << status.error().text;
}

// `Decode` reads members just for an object and skips any other value. Null then counts as success
// and changes nothing, while the remaining kinds are reported by `Conclude`.
TEST(JsonRead, TopLevelValues) {
  RunReadCases({
      {"null", "null", ""},
      {"null among blanks", " \r\n\tnull \n", ""},
      {"empty object", "{}", ""},
      {"array", "[]", "cannot decode array into a record"},
      {"string", R"("x")", "cannot decode string into a record"},
      {"number", "1", "cannot decode number into a record"},
      {"blanks around object", " \t\r\n{ \"name\" : \"new\" } \n", "",
       [](Reply& r) { r.Name = "new"; }},
  });
}

TEST(JsonRead, Members) {
  RunReadCases({
      {"unknown members of any depth skipped",
       R"({"name":"new","unknown":{"deep":[1,{"x":null,"y":"}]"}],"z":[]},"size":3})", "",
       [](Reply& r) {
         // The skipped member contains the string `}]`, so brackets inside strings must not count
         // as closing anything, or "size" would not be reached.
         r.Name = "new";
         r.Size = 3;
       }},
      {"keys matched ignoring case", R"({"NAME":"new","Size":3,"hIdDeN":false,"MARKER":"m"})", "",
       [](Reply& r) {
         r.Name = "new";
         r.Size = 3;
         r.Hidden = false;
         r.Marker = "m";
       }},
      {"long s and Kelvin sign fold to s and k",
       "{\"\xc5\xbfize\":3,\"mar\xe2\x84\xaa"
       "er\":\"m\",\"\\u017fIZE\":4}",
       "",
       [](Reply& r) {
         // Both spellings with a long s, raw and escaped, match "size", so the second one
         // overwrites 3 with 4.
         r.Size = 4;
         r.Marker = "m";
       }},
      {"other look-alikes do not match", "{\"s\xc4\xb1ze\":3,\"nam\xc3\xa9\":\"x\"}", ""},
      {"escaped key", R"({"n\u0061me":"new"})", "", [](Reply& r) { r.Name = "new"; }},
      {"later duplicate wins", R"({"name":"a","NAME":"b","name":"c"})", "",
       [](Reply& r) { r.Name = "c"; }},
      {"string escapes decoded", R"({"name":"q\"b\\s\/\b\f\n\r\t\u00e9\ud83d\ude00"})", "",
       [](Reply& r) { r.Name = "q\"b\\s/\b\f\n\r\t\u00e9\U0001F600"; }},
      {"bytes that are not UTF-8 become U+FFFD",
       "{\"name\":\"a\xff"
       "b\xe2\x82\"}",
       "", [](Reply& r) { r.Name = "a\uFFFDb\uFFFD\uFFFD"; }},
      {"lone escaped surrogates become U+FFFD", R"({"name":"\ud800x\udc00\ud800\u0041"})", "",
       [](Reply& r) { r.Name = "\uFFFDx\uFFFD\uFFFDA"; }},
      {"null members",
       R"({"name":null,"size":null,"hidden":null,"created_at":null,)"
       R"("who":null,"items":null,"links":null,"extra":null,"marker":null})",
       "",
       [](Reply& r) {
         // Null empties lists and an `Any`, but leaves texts, numbers, flags, times and nested
         // records at their old values.
         r.Items.clear();
         r.Links.clear();
         r.Extra = Any{};
       }},
      {"nested object merges into the member", R"({"who":{"flag":true,"other":1}})", "",
       [](Reply& r) { r.Who.Flag = true; }},
      {"list replaced, null element kept as empty entry",
       R"({"items":[{"id":"a","size":1},null,{"id":"b","at":"2024-01-01T00:00:00Z"}]})", "",
       [](Reply& r) {
         // Elements start from a fresh `Item`, not from the old entry at that index, so "b" has
         // size 0.
         r.Items = {Item{"a", 1, std::nullopt}, std::nullopt,
                    Item{"b", 0, At("2024-01-01T00:00:00Z")}};
       }},
      {"empty list", R"({"items":[],"links":[]})", "",
       [](Reply& r) {
         r.Items.clear();
         r.Links.clear();
       }},
      {"any values kept as raw text",
       R"({"extra": {"a" : [1, 2.50, "\u0041"] } ,"links":[ true , {"k":null}, null,1E400 ]})", "",
       [](Reply& r) {
         // Blanks around a value are dropped and those inside it kept. Numbers stay as written, so
         // 1E400 passes here though it fits no integer field, and a null element becomes an empty
         // `Any`.
         r.Extra = Any{R"({"a" : [1, 2.50, "\u0041"] })"};
         r.Links = {Any{"true"}, Any{R"({"k":null})"}, Any{}, Any{"1E400"}};
       }},
  });
}

TEST(JsonRead, Integers) {
  const std::string kSize = R"(cannot decode number )";
  // Out-of-range numbers are type errors, so the field keeps its old 7 instead of wrapping or
  // clamping. The forms 1.0 and 1e2 are refused as well, although their values are whole.
  RunReadCases({
      {"largest", R"({"size":9223372036854775807})", "", [](Reply& r) { r.Size = INT64_MAX; }},
      {"smallest", R"({"size":-9223372036854775808})", "", [](Reply& r) { r.Size = INT64_MIN; }},
      {"negative zero", R"({"size":-0})", "", [](Reply& r) { r.Size = 0; }},
      {"one past the largest", R"({"size":9223372036854775808})",
       R"(cannot decode number 9223372036854775808 into field "size" of type int64)"},
      {"huge", R"({"size":123456789012345678901234567890})", kSize},
      {"beyond a double", R"({"size":)" + std::string(400, '9') + "}", kSize},
      {"exponent beyond a double", R"({"size":1E400})",
       R"(cannot decode number 1E400 into field "size" of type int64)"},
      {"whole fraction", R"({"size":1.0})", kSize},
      {"exponent", R"({"size":1e2})", kSize},
  });
}

TEST(JsonRead, TypeErrorsKeepTheFieldAndDecodingGoesOn) {
  RunReadCases({
      {"wrong kinds",
       R"({"size":"big","hidden":1,"name":"new","who":[],"items":{},"links":"x","marker":"m"})",
       R"(cannot decode string into field "size" of type int64)",
       [](Reply& r) {
         r.Name = "new";
         r.Marker = "m";
       }},
      {"first error reported", R"({"hidden":"x","size":"y"})",
       R"(cannot decode string into field "hidden" of type bool)"},
      {"a later duplicate fills the field, the error stays", R"({"size":"x","size":4})",
       R"(cannot decode string into field "size")", [](Reply& r) { r.Size = 4; }},
      {"inside a list element", R"({"items":[{"size":"x","id":"a"},7,{"id":"b"}],"name":"n"})",
       R"(cannot decode string into field "items.size" of type int64)",
       [](Reply& r) {
         // The list was already cleared, so the mistyped size is left at the default 0 rather than
         // an old value. The element 7 leaves a default `Item`, not an empty entry, because the
         // slot is filled before its value is read. The path in the message carries no index.
         r.Items = {Item{"a", 0, std::nullopt}, Item{}, Item{"b", 0, std::nullopt}};
         r.Name = "n";
       }},
      {"inside a nested object", R"({"who":{"name":5,"flag":true}})",
       R"(cannot decode number 5 into field "who.name" of type string)",
       [](Reply& r) { r.Who.Flag = true; }},
      {"string content never quoted", R"({"size":"secret"})",
       R"(cannot decode string into field "size" of type int64)"},
  });
}

// Unlike a type error, a bad time ends the reading: "size" after it stays 7, while a name read
// before it is kept. It is also reported ahead of a type error met earlier.
TEST(JsonRead, BadTimeStopsAtOnce) {
  RunReadCases({
      {"good time", R"({"created_at":"2024-03-05T09:07:03.25Z","size":9})", "",
       [](Reply& r) {
         r.CreatedAt = Time::FromUnix(1709629623, 250'000'000);
         r.Size = 9;
       }},
      {"impossible date", R"({"name":"new","created_at":"2024-02-30T00:00:00Z","size":9})",
       R"(field "created_at": parsing time "2024-02-30T00:00:00Z" as RFC 3339: )",
       [](Reply& r) { r.Name = "new"; }},
      {"lower-case t", R"({"created_at":"2024-03-05t09:07:03Z","size":9})",
       R"(field "created_at": parsing time)"},
      {"number for a time", R"({"created_at":5,"size":9})",
       R"(cannot decode number into field "created_at" of type RFC 3339 time)"},
      {"wins over an earlier type error", R"({"size":"x","created_at":"nope"})",
       R"(field "created_at": parsing time "nope")"},
      {"inside a list element", R"({"items":[{"id":"a"},{"at":"x","id":"b"}],"size":9})",
       R"(field "items.at": parsing time "x")",
       [](Reply& r) {
         // The second entry exists because it was added before its members were read. Its "id"
         // comes after the bad time and is not taken.
         r.Items = {Item{"a", 0, std::nullopt}, Item{}};
       }},
  });
}

// Two keys that differ only in case, so an exact match and a folded one can be told apart.
struct Twins {
  std::string Lower;
  std::string Upper;
};

constexpr auto WireFields(std::type_identity<Twins>) {
  return std::tuple{F("key", &Twins::Lower), F("KEY", &Twins::Upper)};
}

TEST(JsonRead, ExactKeyBeforeFoldedOneAndFirstFoldedField) {
  Twins t;
  // The body reverses the table's order. After "KEY" at index 1 the search hint is 2, past the
  // end, and "key" must still be found at index 0.
  ASSERT_TRUE(Decode(R"({"KEY":"upper","key":"lower"})", t).has_value());
  EXPECT_EQ(t.Lower, "lower");
  EXPECT_EQ(t.Upper, "upper");
  // "Key" equals neither key exactly, so the first field in table order takes it. `Upper` still
  // holds its value from the decode above, as `t` is reused.
  ASSERT_TRUE(Decode(R"({"Key":"folded"})", t).has_value());
  EXPECT_EQ(t.Lower, "folded");
  EXPECT_EQ(t.Upper, "upper");
}

TEST(JsonRead, TimeKeepsTheOffsetItWasWrittenIn) {
  Reply r;
  ASSERT_TRUE(Decode(R"({"created_at":"2024-03-05T09:07:03+05:30"})", r).has_value());
  ASSERT_TRUE(r.CreatedAt.has_value());
  // 5.5 hours are 19800 seconds. The report text likewise shows the written clock time 09:07:03,
  // not the 03:37:03 it would be in UTC.
  EXPECT_EQ(r.CreatedAt->OffsetSeconds(), 19800);
  EXPECT_EQ(r.CreatedAt->ReportText(), "05/Mar/2024 09:07:03");
}

}  // namespace
}  // namespace json
