// The value files of the configuration directory: reading one value (the whole file less
// the white space around it) and the lexical path joining that names these files (their
// rewriting, never leaving a file empty or partial, is base/atomic_write.h). Nothing here looks at
// what the values mean, and paths are never resolved against the file system except where stated.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace config {

// The content of `filePath` (symbolic links followed) with leading and trailing Unicode
// white space removed; white space inside stays, and a byte-order mark is kept. Errors
// read "stat PATH: reason", "open PATH: reason" or "read PATH: reason".
base::Result<std::string> ReadValueFile(const std::string& filePath);

// `dir` and `name` joined by one separator, then cleaned. Empty parts are left out; if
// both are empty the result is empty.
std::string JoinPath(std::string_view dir, std::string_view name);

// The shortest lexically equal path: repeated separators collapsed, "." elements dropped,
// ".." elements removed with the element before them (and dropped right after the root),
// no trailing separator. An empty result is ".".
std::string LexicalPath(std::string_view path);

}  // namespace config
