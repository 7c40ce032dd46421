// ASCII case for the protocol words the tool compares: header names, URL schemes and
// hosts, proxy exclusions, number prefixes, system error texts. Only 'A' to 'Z' change;
// every other byte, UTF-8 included, stays as it is, whatever the process locale says.
// Not for text a person wrote in another script: that needs Unicode case folding.
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace base
