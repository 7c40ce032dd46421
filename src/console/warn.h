// Warnings: failures a run survives but the user must hear about (a token that could not
// be stored, a deletion the service refused). Each is one line on standard error; a run
// counts its own (app/), and one that saw any ends with exit status 1 instead of 0.
#pragma once

#include <string_view>

namespace console {

// Writes "warning: " + `text` as one line on standard error. `text` must hold no token.
void Warn(std::string_view text);

}  // namespace console
