// Quoting of user-supplied text inside messages: the text in double quotes, with anything
// that would not print plainly written as an escape, so a message names the exact bytes
// that were given. It is not a general string formatter.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Letters, marks, numbers, punctuation, symbols and the ASCII blank print as they are;
// other white space, controls, format characters and unassigned code points do not.
bool IsPrintable(char32_t rune);

// `text` in double quotes. '"' and '\' get a backslash; \a \b \f \n \r \t \v are written
// so; other control bytes and bytes that are not valid UTF-8 as \xHH; other unprintable
// code points as \uHHHH or \UHHHHHHHH (hex digits in lower case).
std::string Quote(std::string_view text);

}  // namespace base
