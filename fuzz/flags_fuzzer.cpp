// The option parser over arbitrary argument lists: the input is split into arguments at
// NUL bytes. An integer option may only ever hold a value that some argument spells out
// and that fits in 64 signed bits, read here independently of the parser; and no argument
// that looks like an option is ever left over unread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"
#include "cli/int_parse.h"

namespace {

[[noreturn]] void Broken(std::string_view what, std::string_view arg) {
  std::fprintf(stderr, "%.*s: \"%.*s\"\n", int(what.size()), what.data(), int(arg.size()),
               arg.data());
  std::abort();
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The number `text` spells (sign, optional base prefix, digits with underscores dropped),
// in 128 bits and saturated far beyond the int64 range; nothing for any other text. It is
// looser than the parser about where underscores stand.
std::optional<__int128> Spelled(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A lone leading 0 means octal and is itself a digit; a letter prefix needs digits after.
  int base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    constexpr std::string_view kMarkers = "bBoOxX";
    constexpr int kBases[] = {2, 2, 8, 8, 16, 16};
    if (size_t m = kMarkers.find(text[1]); m != std::string_view::npos) {
      base = kBases[m];
      text.remove_prefix(2);
      if (text.empty()) return std::nullopt;
    } else {
      base = 8;
    }
  }
  if (text.empty()) return std::nullopt;
  constexpr __int128 kFar = __int128{1} << 100;
  __int128 value = 0;
  for (char c : text) {
    if (c == '_') continue;
    int d = DigitValue(c);
    if (d >= base) return std::nullopt;
    value = value * base + d;
    if (value > kFar) value = kFar;
  }
  return negative ? -value : value;
}

bool FitsInt64(__int128 value) { return value >= INT64_MIN && value <= INT64_MAX; }

void CheckParseInt64(std::string_view arg) {
  auto parsed = cli::ParseInt64(arg);
  auto spelled = Spelled(arg);
  if (parsed) {
    if (!spelled) Broken("accepted text that spells no number", arg);
    if (*spelled != *parsed) Broken("accepted a number other than the one spelled", arg);
  } else if (parsed.error() == cli::IntError::kRange) {
    if (spelled && FitsInt64(*spelled)) Broken("refused as out of range a number that fits", arg);
  } else if (spelled && FitsInt64(*spelled) && arg.find('_') == std::string_view::npos) {
    Broken("refused a plain number that fits", arg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  for (std::string_view arg : args) CheckParseInt64(arg);

  constexpr int64_t kDefault = 7;
  int64_t days = 0;
  std::string dir;
  cli::FlagSet flags("drive-sweep");
  flags.Int64(&days, "days", kDefault, "days to keep");
  flags.String(&dir, "dir", "", "configuration directory");
  auto rest = flags.Parse(args);
  if (!rest) {
    if (rest.error().exitCode != 0 && rest.error().exitCode != 2) Broken("odd exit code", input);
    return 0;
  }
  for (std::string_view arg : *rest) {
    if (arg.size() > 1 && arg[0] == '-') Broken("an option was left over", arg);
  }
  if (days == kDefault) return 0;
  // The value came from an argument, whole or after its "=".
  for (std::string_view arg : args) {
    size_t eq = arg.find('=');
    for (std::string_view text : {arg, eq == std::string_view::npos ? arg : arg.substr(eq + 1)}) {
      auto spelled = Spelled(text);
      if (spelled && *spelled == days) return 0;
    }
  }
  Broken("option holds a value no argument spells", input);
}
