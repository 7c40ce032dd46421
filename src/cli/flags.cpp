/*
 * Binds named options to the caller's variables and fills them from the command line. Registering
 * an option stores a pointer to its variable, its help and the printed form of its default, and
 * writes the default into the variable at once. Parse then looks up each name and visits the
 * stored pointer, whose type picks the setValue overload that converts the text and writes it.
 * Because values are written as they are met, those before a bad argument stay changed when Parse
 * fails. Errors go through fail, which adds the usage text, while a help request returns the usage
 * alone.
 */
#include "cli/flags.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "base/duration.h"
#include "base/exit_status.h"
#include "base/quote.h"
#include "cli/int_parse.h"

namespace cli {
namespace {

// One overload per value kind: its word in the usage text, and how a value's text is
// stored (the error word for the message, if the text is refused).
std::string_view typeWord(const std::string*) { return "string"; }
// The pointer only selects the overload by its type and is not read.
std::string_view typeWord(const int64_t*) { return "int"; }
std::string_view typeWord(const bool*) { return ""; }  // a switch needs no value to show
std::string_view typeWord(const std::chrono::nanoseconds*) { return "duration"; }

// An empty result means the text was accepted. Plain text takes anything, the empty value of
// "-src=" included.
std::optional<std::string_view> setValue(std::string* target, std::string_view text) {
  *target = text;
  return std::nullopt;
}

std::optional<std::string_view> setValue(int64_t* target, std::string_view text,
                                         FlagSet::Sign sign) {
  auto number = ParseInt64(text);
  if (!number) return IntErrorText(number.error());
  // Tested before the target is written, so a refused sign leaves the old value in place. "-0"
  // parses to 0 and passes.
  if (sign == FlagSet::Sign::kNonNegative && *number < 0) return "parse error";
  *target = *number;
  return std::nullopt;
}

std::optional<std::string_view> setValue(std::chrono::nanoseconds* target, std::string_view text,
                                         FlagSet::Sign sign) {
  const auto length = base::ParseDuration(text);
  if (!length || (sign == FlagSet::Sign::kNonNegative && length->count() < 0)) {
    return "parse error";
  }
  *target = *length;
  return std::nullopt;
}

std::optional<std::string_view> setValue(bool* target, std::string_view text) {
  // The match is exact: "tRUE", " true" and the empty text are in neither list and are refused.
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) {
    *target = true;
  } else if (std::ranges::find(kFalse, text) != std::end(kFalse)) {
    *target = false;
  } else {
    return "parse error";
  }
  return std::nullopt;
}

// Only numbers have a sign to refuse.
template <class Kind>
std::optional<std::string_view> setValue(Kind* target, std::string_view text, FlagSet::Sign) {
  // Parse passes a sign for whatever kind it visits. The numeric overloads above take three
  // arguments and win over this template, so it serves text and switches and drops the sign.
  return setValue(target, text);
}

// The parts are views, so a temporary string such as the result of base::Quote may be passed: it
// lives until the end of the calling expression, and the text is copied by then.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

void FlagSet::String(std::string* value, std::string_view name, std::string defaultValue,
                     std::string_view help) {
  // The default is quoted and tested for emptiness before the move below; after the move its
  // content could no longer be relied on.
  flags_.push_back({std::string(name), std::string(help), base::Quote(defaultValue),
                    defaultValue.empty(), value});
  *value = std::move(defaultValue);
}

void FlagSet::Int64(int64_t* value, std::string_view name, int64_t defaultValue,
                    std::string_view help, Sign sign) {
  flags_.push_back({std::string(name), std::string(help), std::to_string(defaultValue),
                    defaultValue == 0, value, sign});
  *value = defaultValue;
}

void FlagSet::Int64(int64_t* value, std::string_view name, int64_t defaultValue,
                    std::string_view help, int64_t lowest, int64_t highest) {
  // Registers the option with any sign allowed, then narrows the entry just added, which is the
  // last one in flags_.
  Int64(value, name, defaultValue, help);
  flags_.back().lowest = lowest;
  flags_.back().highest = highest;
}

void FlagSet::Duration(std::chrono::nanoseconds* value, std::string_view name,
                       std::chrono::nanoseconds defaultValue, std::string_view help, Sign sign) {
  flags_.push_back({std::string(name), std::string(help), base::FormatDuration(defaultValue),
                    defaultValue.count() == 0, value, sign});
  *value = defaultValue;
}

void FlagSet::Bool(bool* value, std::string_view name, bool defaultValue, std::string_view help) {
  flags_.push_back({std::string(name), std::string(help), defaultValue ? "true" : "false",
                    !defaultValue, value});
  *value = defaultValue;
}

const FlagSet::Flag* FlagSet::find(std::string_view name) const {
  // The pointer leads into flags_, so a later registration, which may move the entries, can leave
  // it dangling.
  auto it = std::ranges::find(flags_, name, &Flag::name);
  return it == flags_.end() ? nullptr : &*it;
}

FlagSet::Flag* FlagSet::find(std::string_view name) {
  auto it = std::ranges::find(flags_, name, &Flag::name);
  return it == flags_.end() ? nullptr : &*it;
}

bool FlagSet::Given(std::string_view name) const {
  const Flag* flag = find(name);
  return flag != nullptr && flag->given;
}

ParseStop FlagSet::fail(std::string message) const {
  return ParseStop{base::kExitFatal, std::move(message) + "\n" + Usage()};
}

std::string FlagSet::Usage() const {
  std::vector<const Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const auto& flag : flags_) sorted.push_back(&flag);
  // Pointers are sorted rather than the entries, so flags_ keeps its order and no strings are
  // copied.
  std::ranges::sort(sorted, {}, &Flag::name);

  std::string text = concat({"Usage of ", name_, ":\n"});
  for (const Flag* flag : sorted) {
    auto word = std::visit([](auto* target) { return typeWord(target); }, flag->value);
    // Four blanks before the tab line the help up for both 4- and 8-column tab stops.
    text += concat({"  -", flag->name, word.empty() ? "" : " ", word, "\n    \t", flag->help});
    if (!flag->defaultIsZero) text += concat({" (default ", flag->defaultText, ")"});
    text += '\n';
  }
  return text;
}

std::expected<std::vector<std::string_view>, ParseStop> FlagSet::Parse(
    std::span<const std::string_view> args) {
  // Without this an option met in an earlier Parse would still count as given. The variables are
  // not set back to their defaults.
  for (auto& flag : flags_) flag.given = false;
  bool afterDashes = false;
  while (!args.empty()) {
    std::string_view arg = args.front();
    // An empty argument is also shorter than 2 and ends the options. The argument stays at the
    // front of args, where the check after the loop finds it.
    if (arg.size() < 2 || arg[0] != '-') break;  // a plain word or a lone "-" ends the options
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        args = args.subspan(1);
        afterDashes = true;
        break;
      }
    }
    std::string_view name = arg.substr(dashes);
    // One or two dashes are gone by now, so "---x" arrives as "-x" and "--=x" as "=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return std::unexpected(fail(concat({"bad flag syntax: ", arg})));
    }
    // Consumed before the value is looked for, so that the front of args is then the argument
    // after the option.
    args = args.subspan(1);

    std::optional<std::string_view> value;
    // Split at the first '=', so "-src=a=b" gives the value "a=b", and "-src=" gives an empty
    // value, which differs from none.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    Flag* flag = find(name);
    if (flag == nullptr) {
      // Help is only built in while no option of that name is registered.
      if (name == "h" || name == "help")
        return std::unexpected(ParseStop{base::kExitDone, Usage()});
      return std::unexpected(fail(concat({"flag provided but not defined: -", name})));
    }
    const bool isSwitch = std::holds_alternative<bool*>(flag->value);
    // Must come before the next step, or a switch would swallow the argument after it.
    if (isSwitch && !value) value = "true";
    // Every other option takes a value, so the next argument is it, whatever it looks like.
    if (!value && !args.empty()) {
      value = args.front();
      args = args.subspan(1);
    }
    if (!value) return std::unexpected(fail(concat({"flag needs an argument: -", name})));
    flag->given = true;
    auto refused =
        std::visit([&](auto* target) { return setValue(target, *value, flag->sign); }, flag->value);
    // Reads the number that setValue has just stored. After a refusal the variable still holds its
    // old value, so the range is not looked at. Options without bounds span all of int64_t and
    // pass.
    if (auto* const* number = std::get_if<int64_t*>(&flag->value);
        !refused && number && (**number < flag->lowest || **number > flag->highest)) {
      refused = "parse error";
    }
    if (refused && isSwitch) {
      return std::unexpected(fail(
          concat({"invalid boolean value ", base::Quote(*value), " for -", name, ": ", *refused})));
    }
    if (refused) {
      return std::unexpected(fail(
          concat({"invalid value ", base::Quote(*value), " for flag -", name, ": ", *refused})));
    }
  }
  // The tool takes no operands, so an option after the end of the options can only be a
  // slip (a stray word before -dry-run); dropping it silently would run without the safety
  // it asked for.
  if (afterDashes || !args.empty()) {
    // A plain word that ended the options is still at the front and is skipped here, since it is
    // the one named in the message. "--" was consumed, so after it the search starts at the first
    // argument left.
    auto later = afterDashes ? args : args.subspan(1);
    auto late = std::ranges::find_if(
        later, [](std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; });
    if (late != later.end()) {
      std::string ender =
          afterDashes ? base::Quote("--") : concat({"the argument ", base::Quote(args.front())});
      return std::unexpected(fail(
          concat({"option ", base::Quote(*late), " follows ", ender, " and would be ignored"})));
    }
  }
  // Copies the views and not their text, so the caller's argument strings must outlive the result.
  return std::vector<std::string_view>(args.begin(), args.end());
}

}  // namespace cli
