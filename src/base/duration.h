// Lengths of time as people write them on a command line and read them in messages:
// "1m30s", "1.5s", "300ms". The grammar and the written form are the ones the tool's
// users already know from its option texts, so they are matched exactly, down to the
// micro sign. It does not read or write dates, and it does not decide which values an
// option accepts: a negative length parses, and refusing it is the caller's call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// An optional sign, then one or more pairs of a decimal number (an integer part, a
// fraction, or both: "1.5", ".5", "1.") and a unit: ns, us, µs (U+00B5), μs (U+03BC), ms,
// s, m or h. "0" alone needs no unit. Empty when the text does not have that form or the
// length does not fit in 64-bit signed nanoseconds.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// Hours, minutes and seconds with the fraction's trailing zeros left out ("1h30m0s",
// "1.5s", "10m0s"); under a second, the largest of ms, µs (U+00B5) and ns that keeps an
// integer part ("300ms", "2µs", "1ns"); zero is "0s".
std::string FormatDuration(std::chrono::nanoseconds length);

// `length` to the nearest multiple of `multiple`, halfway cases away from zero, staying
// at the largest or smallest length when the rounded one does not fit. A `multiple` of
// zero or less leaves `length` as it is.
std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds length,
                                       std::chrono::nanoseconds multiple);

// A wait as a message shows it, to a tenth of a second: "2s", "1.5s", "0s".
std::string FormatDurationToTenth(std::chrono::nanoseconds length);

}  // namespace base
