// The command-line option set: options are registered with a name, a default and a help
// text, then parsed from the arguments in one pass. Parsing never prints or exits; it
// says how the process must end instead, so main does the writing in one place.
// It knows only the value kinds the tool uses: text, signed 64-bit integers, booleans and
// lengths of time.
// Why not getopt_long_only: it has no typed values, and it takes any unambiguous prefix of
// a name ("-dry" for "-dry-run"), so a cron line could come to mean something else when an
// option is added; here a name is matched whole, and a parse returns its outcome rather
// than printing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

// How the process must end when parsing does not let it go on: `text` goes to standard
// error as it is, then the process exits with `exitCode`.
struct ParseStop {
  int exitCode;
  std::string text;

  bool operator==(const ParseStop&) const = default;
};

class FlagSet {
 public:
  // `name` is the program's invocation name, shown in the usage text.
  explicit FlagSet(std::string name);

  // Register an option; `*value` receives the default now and a parsed value later, so it
  // must outlive Parse. Names are unique and contain neither '=' nor a leading '-'.
  void String(std::string* value, std::string_view name, std::string defaultValue,
              std::string_view help);
  // Whether a number option takes values below zero. A refused one reads as a malformed
  // value ("parse error"), the way the option's users know from other tools.
  enum class Sign : unsigned char { kAny, kNonNegative };

  void Int64(int64_t* value, std::string_view name, int64_t defaultValue, std::string_view help,
             Sign sign = Sign::kAny);
  // A number option that takes only values from `lowest` to `highest`; the others read as
  // malformed, as a refused sign does.
  void Int64(int64_t* value, std::string_view name, int64_t defaultValue, std::string_view help,
             int64_t lowest, int64_t highest);
  // Written as base::ParseDuration reads it ("90s", "1m30s"); its usage word is "duration"
  // and its default is shown as base::FormatDuration writes it.
  void Duration(std::chrono::nanoseconds* value, std::string_view name,
                std::chrono::nanoseconds defaultValue, std::string_view help,
                Sign sign = Sign::kAny);
  // A boolean option never takes the next argument: "-name" alone sets it, and "-name=V"
  // takes 1, 0, t, f, T, F, true, false, TRUE, FALSE, True or False.
  void Bool(bool* value, std::string_view name, bool defaultValue, std::string_view help);

  // Parses the arguments after the program name. The options end at the first argument
  // that is not one (a plain word or a lone "-") or after "--"; an argument after that
  // point that looks like an option (a dash and more) is an error, not a leftover. On
  // success returns the arguments left after the options; otherwise how the process must
  // end (an error: its message and the usage, exit 2; a request for help: the usage alone,
  // exit 0).
  std::expected<std::vector<std::string_view>, ParseStop> Parse(
      std::span<const std::string_view> args);

  // "Usage of NAME:" and two lines per option, in byte order of the option names.
  std::string Usage() const;

  // Whether the last Parse met option `name` among the arguments, whatever its value: a
  // value equal to the default ("-days=2") is given all the same.
  bool Given(std::string_view name) const;

 private:
  struct Flag {
    std::string name;
    std::string help;
    std::string defaultText;  // the default as the usage text shows it
    bool defaultIsZero;       // an empty or zero default is not shown
    std::variant<std::string*, int64_t*, bool*, std::chrono::nanoseconds*> value;
    Sign sign = Sign::kAny;
    int64_t lowest = INT64_MIN;  // numbers only
    int64_t highest = INT64_MAX;
    bool given = false;
  };

  const Flag* find(std::string_view name) const;
  Flag* find(std::string_view name);
  ParseStop fail(std::string message) const;

  std::string name_;
  std::vector<Flag> flags_;
};

}  // namespace cli
