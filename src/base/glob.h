// Name patterns of the kind shells and ignore files use, for the items a user protects:
// "*" any run of characters, "?" one character, "[...]" one of a set ("[!...]" or
// "[^...]" none of it, "a-z" a range), and "\" before a character to take it as written.
// Neither "*" nor "?" nor a set matches "/", so a pattern with a "/" in it matches a path
// level by level. Characters are UTF-8 code points where the text is well-formed, bytes
// where it is not. There is no "**", no brace expansion and no case folding: a pattern
// that looks as though it asks for one is refused rather than silently matching less.
// Why not fnmatch(3): it takes an unusable pattern as literal text (an unclosed "[" matches
// itself) and cannot say what is wrong with one, where a protection rule must be refused
// with its reason; and it reads characters by the locale, which is "C" (bytes) under cron.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Why `pattern` cannot be used (an unclosed "[", a trailing "\", ...), or nothing when
// it can.
std::optional<std::string> GlobProblem(std::string_view pattern);

// Whether `text` matches the whole of `pattern`. `pattern` must be one GlobProblem
// accepts.
bool GlobMatch(std::string_view pattern, std::string_view text);

struct GlobRefusal {
  std::string pattern;
  std::string reason;  // GlobProblem's
};

// A comma-separated list of patterns, each checked: the patterns in order, or the first
// one refused. Nothing is trimmed, and an empty piece is an empty pattern.
std::expected<std::vector<std::string>, GlobRefusal> ParseGlobList(std::string_view list);

}  // namespace base
