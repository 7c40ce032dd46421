// The reader against the JSON grammar itself: texts every reader must accept or refuse,
// tried where the codec meets them (the top-level value, a member no field reads, an
// any-value), and the nesting limit, which holds in each of those places.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "civil_time/time.h"
#include "json/json.h"

namespace json {
namespace {

using ::testing::HasSubstr;

// The record that the texts are decoded into. Apart from Name, its fields are there to receive the
// tested value: Extra keeps it as raw text, Links takes it as a list element, and At meets it as a
// value that is mostly of the wrong kind.
struct Holder {
  // The starting value is a marker: bodies that fill this field write "a", so finding "before"
  // after a failed decode shows that nothing was stored here.
  std::string Name = "before";
  Any Extra;
  std::vector<Any> Links;
  std::optional<civil_time::Time> At;
};

// Decode finds this through the namespace of its argument, so it has to stay beside Holder. There
// must be no field named "unread", in any case, or the place of that name would stop testing
// skipped members.
constexpr auto WireFields(std::type_identity<Holder>) {
  return std::tuple{F("name", &Holder::Name), F("extra", &Holder::Extra),
                    F("links", &Holder::Links), F("at", &Holder::At)};
}

struct Text {
  const char* name;
  // A std::string and not a C string, because some texts hold a NUL byte: "[\0]" is built with its
  // length of 3 and would otherwise end after the bracket.
  std::string json;
};

// Where a value is met: each wraps it into a whole body.
struct Place {
  const char* name;
  // A plain function pointer is enough as long as the lambdas in kPlaces capture nothing.
  std::string (*body)(const std::string& value);
};

// In the unread and any-value bodies "name" comes after the tested value, so it can be filled only
// if reading resumes right behind that value. The list puts a 0 in front, so the tested value is
// met after a comma.
const std::vector<Place> kPlaces = {
    {"top level", [](const std::string& v) { return v; }},
    {"unread member", [](const std::string& v) { return R"({"unread":)" + v + R"(,"name":"a"})"; }},
    {"any-value", [](const std::string& v) { return R"({"extra":)" + v + R"(,"name":"a"})"; }},
    {"list of any-values", [](const std::string& v) { return R"({"links":[0,)" + v + "]}"; }},
    {"time of the wrong kind", [](const std::string& v) { return R"({"at":)" + v + "}"; }},
};

// These are the two forms Reader::syntaxError produces: the second when the fault lies at the end
// of the body, the first with line and column otherwise. Mismatches begin with "cannot decode" and
// bad times with "field", so neither is taken for a syntax error.
bool isSyntaxError(const base::Error& error) {
  return error.text.starts_with("invalid JSON") || error.text == "unexpected end of JSON input";
}

// Gives what an any-value should hold: Raw starts after the leading blanks and stops at the
// value's last byte, while blanks inside the value stay. Just the four JSON blanks are trimmed.
std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  size_t last = text.find_last_not_of(" \t\r\n");
  // The test for blank-only text must come first, since substr throws when its start is npos.
  return first == text.npos ? "" : text.substr(first, last - first + 1);
}

TEST(JsonConformance, AcceptedTexts) {
  // A bare null can't be added here as it stands: an any-value turns null into empty raw text, and
  // the comparison with the trimmed text below would fail.
  const std::vector<Text> accepted = {
      {"y_array_empty", "[]"},
      {"y_array_nested", "[[[],[[]]],{}]"},
      {"y_array_mixed", R"([null,true,false,0,"",{},[]])"},
      {"y_object_empty", "{}"},
      {"y_object_empty_key", R"({"":0})"},
      {"y_object_duplicate_keys", R"({"a":1,"a":[2]})"},
      {"y_object_escaped_key", R"({"\u0000\"\\":{"x":null}})"},
      {"y_structure_blanks_everywhere", " \t\r\n[ 1 ,\t{ \"a\" :\n2 } ] \r\n"},
      {"y_number_zero", "0"},
      {"y_number_negative_zero", "-0"},
      {"y_number_fraction", "-12.500"},
      {"y_number_exponents", "[1E+2,1e-2,0e0,-1.5E10,1E22]"},
      {"y_number_beyond_a_double", "[1E400,-1e400," + std::string(400, '9') + "]"},
      {"y_number_below_a_double", "1e-400"},
      {"y_string_empty", R"("")"},
      {"y_string_simple_escapes", R"("\"\\\/\b\f\n\r\t")"},
      {"y_string_escaped_nul", R"("a\u0000b")"},
      {"y_string_surrogate_pair", R"("\uD834\uDd1E")"},
      {"y_string_lone_surrogates", R"(["\uD800","\uDFFF","\uDBFF\uDBFF"])"},
      {"y_string_utf8", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"y_string_not_utf8", "[\"\xff\",\"\xc0\xaf\",\"\xed\xa0\x80\",\"\xe2\x82\"]"},
      {"y_string_del_and_line_separator", "\"\x7f\xe2\x80\xa8\""},
      {"y_string_brackets_inside", R"(["]",{"}":"[{"}])"},
      {"y_literals", "[true,false,null]"},
  };
  for (const auto& text : accepted) {
    EXPECT_TRUE(CheckSyntax(text.json).has_value()) << text.name;
    for (const auto& place : kPlaces) {
      SCOPED_TRACE(std::string(text.name) + " as " + place.name);
      Holder h;
      auto status = Decode(place.body(text.json), h);
      // Failure is legitimate in some places. At the top level "[]" is well-formed but ends with
      // "cannot decode array into a record", and the empty string is no RFC 3339 time.
      if (!status) {
        // Only a kind or a time the record cannot take may fail, never the syntax.
        EXPECT_FALSE(isSyntaxError(status.error())) << status.error().text;
      }
      // The std::string makes this compare characters; two const char* would compare addresses.
      if (std::string(place.name) == "any-value") {
        EXPECT_EQ(h.Extra.raw, trimBlanks(text.json));
        EXPECT_EQ(h.Name, "a");
      }
    }
  }
}

TEST(JsonConformance, RefusedTexts) {
  const std::vector<Text> refused = {
      {"n_structure_empty", ""},
      {"n_structure_blanks_only", " \r\n\t"},
      {"n_structure_byte_order_mark", "\xef\xbb\xbf[]"},
      {"n_structure_nul", std::string("[\0]", 3)},
      {"n_structure_form_feed_blank", "\f[]"},
      {"n_structure_no_break_space_blank", "[\xc2\xa0]"},
      {"n_structure_two_values", "[] []"},
      {"n_structure_extra_close", "[1]]"},
      {"n_structure_lone_close", "]"},
      {"n_structure_mismatched_close", "[}"},
      {"n_structure_comment", "[/**/]"},
      {"n_structure_unclosed_array", "[1,[2]"},
      {"n_structure_unclosed_object", R"({"a":{"b":1})"},
      {"n_array_leading_comma", "[,1]"},
      {"n_array_trailing_comma", "[1,]"},
      {"n_array_double_comma", "[1,,2]"},
      {"n_array_missing_comma", "[1 2]"},
      {"n_array_colon", "[1:2]"},
      {"n_object_missing_colon", R"({"a" 1})"},
      {"n_object_missing_value", R"({"a":})"},
      {"n_object_key_only", R"({"a"})"},
      {"n_object_number_key", "{1:1}"},
      {"n_object_bare_key", "{a:1}"},
      {"n_object_single_quotes", "{'a':1}"},
      {"n_object_trailing_comma", R"({"a":1,})"},
      {"n_object_missing_comma", R"({"a":1 "b":2})"},
      {"n_object_lone_comma", "{,}"},
      {"n_number_plus", "+1"},
      {"n_number_leading_zero", "01"},
      {"n_number_negative_leading_zero", "-01"},
      {"n_number_bare_fraction", ".1"},
      {"n_number_empty_fraction", "1."},
      {"n_number_fraction_before_exponent", "1.e1"},
      {"n_number_minus_only", "-"},
      {"n_number_double_minus", "--1"},
      {"n_number_empty_exponent", "1e"},
      {"n_number_signed_empty_exponent", "1e+"},
      {"n_number_hex", "0x10"},
      {"n_number_infinity", "Infinity"},
      {"n_number_nan", "NaN"},
      {"n_number_two_points", "1.0.0"},
      {"n_number_full_width_digit", "\xef\xbc\x91"},
      {"n_string_unterminated", R"("abc)"},
      {"n_string_raw_tab", "\"a\tb\""},
      {"n_string_raw_line_feed", "\"a\nb\""},
      {"n_string_raw_nul", std::string("\"a\0b\"", 5)},
      {"n_string_unknown_escape", R"("\a")"},
      {"n_string_upper_case_u_escape", R"("\U0041")"},
      {"n_string_bad_hex", R"("\u12G4")"},
      {"n_string_short_unicode_escape", R"("\u12")"},
      {"n_string_escaped_apostrophe", R"("\'")"},
      {"n_string_backslash_at_end", "\"\\"},
      {"n_string_single_quotes", "'a'"},
      {"n_literal_cut", "tru"},
      {"n_literal_upper_case", "NULL"},
      {"n_literal_with_tail", "[falsey]"},
  };
  for (const auto& text : refused) {
    auto checked = CheckSyntax(text.json);
    // ASSERT ends the whole test at the first text wrongly accepted, which also keeps error() from
    // being called on a result that holds none.
    ASSERT_FALSE(checked.has_value()) << text.name;
    EXPECT_TRUE(isSyntaxError(checked.error())) << text.name << ": " << checked.error().text;
    for (const auto& place : kPlaces) {
      SCOPED_TRACE(std::string(text.name) + " as " + place.name);
      Holder h;
      auto status = Decode(place.body(text.json), h);
      ASSERT_FALSE(status.has_value());
      // The same text can fail differently by place, so both syntax forms pass. An unterminated
      // "abc reaches the end of the body at the top level, but as an unread member it is closed by
      // the quote that opens "name", and the fault is then the letter after it.
      EXPECT_TRUE(isSyntaxError(status.error())) << status.error().text;
      EXPECT_EQ(h.Name, "before");
    }
  }
}

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// For depth 2 this gives {"a":{"a":0}}. The innermost 0 is needed because a member must have a
// value, and it adds no level.
std::string nestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "0";
  return text + std::string(depth, '}');
}

// Depth counts every open bracket in the body, the record's own object included.
TEST(JsonDepth, TenThousandLevelsAreReadAndOneMoreIsRefused) {
  struct Case {
    const char* name;
    std::string (*body)(size_t levels);
  };
  // Each body has exactly n levels. Where a record surrounds the value its own brace takes one,
  // hence n - 1; in the list case the outermost of those arrays is the list itself.
  const std::vector<Case> cases = {
      {"top-level arrays", [](size_t n) { return nestedArrays(n); }},
      {"arrays in an unread member",
       [](size_t n) { return R"({"unread":)" + nestedArrays(n - 1) + R"(,"name":"a"})"; }},
      {"objects in an unread member",
       [](size_t n) { return R"({"unread":)" + nestedObjects(n - 1) + R"(,"name":"a"})"; }},
      {"arrays in an any-value",
       [](size_t n) { return R"({"extra":)" + nestedArrays(n - 1) + R"(,"name":"a"})"; }},
      {"arrays in a list of any-values",
       [](size_t n) { return R"({"links":)" + nestedArrays(n - 1) + R"(,"name":"a"})"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Holder within;
    auto status = Decode(c.body(10'000), within);
    // The top-level arrays stay within the limit and are well-formed, but they are no record, so
    // their decode still fails, for the kind and not the depth.
    if (!status) {
      EXPECT_THAT(status.error().text, HasSubstr("cannot decode array"));
    }

    Holder beyond;
    // One bracket more is enough, since Reader::enter refuses as soon as its count goes above the
    // limit.
    status = Decode(c.body(10'001), beyond);
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error().text, HasSubstr("exceeded max depth of 10000"));
    EXPECT_EQ(beyond.Name, "before");
  }
}

// A hundred times the limit. Skip keeps its open brackets in a string and not in recursive calls,
// and it stops at the limit, so neither the call stack nor that string grows with the input.
TEST(JsonDepth, AMillionLevelsAreRefusedWhereverTheySit) {
  constexpr size_t kMillion = 1'000'000;
  const std::string arrays = nestedArrays(kMillion);
  for (const auto& place : kPlaces) {
    SCOPED_TRACE(place.name);
    // The second value never closes its brackets. It must still report the depth and not an
    // unexpected end, because the limit is hit long before the body runs out: at the top level on
    // bracket 10,001.
    for (const std::string& value : {arrays, std::string(kMillion, '['), nestedObjects(kMillion)}) {
      Holder h;
      auto status = Decode(place.body(value), h);
      ASSERT_FALSE(status.has_value());
      EXPECT_THAT(status.error().text, HasSubstr("exceeded max depth"));
      EXPECT_EQ(h.Name, "before");
    }
  }
}

}  // namespace
}  // namespace json
