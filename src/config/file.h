// The value files of the configuration directory: reading one value (the whole file less
// the white space around it), rewriting a file without ever leaving it empty or partial,
// and the lexical path joining that names these files. Nothing here looks at what the
// values mean, and paths are never resolved against the file system except where stated.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace config {

// The content of `filePath` (symbolic links followed) with leading and trailing Unicode
// white space removed; white space inside stays, and a byte-order mark is kept. Errors
// read "stat PATH: reason", "open PATH: reason" or "read PATH: reason".
base::Result<std::string> ReadValueFile(const std::string& filePath);

// Replaces the content of `path` with `content` so that a reader, or a crash, sees either
// the old content or the new one. When `path` is a symbolic link the link stays and the
// file it leads to is replaced. A new file gets mode 0600; an existing one keeps its mode,
// owner and group. Where the process may not give the file that owner or group (only root
// may give a file away), the file belongs to the writer instead and the write still
// succeeds; if the group could not be kept either, the group's permission bits are cleared.
// With `mode`, the file gets exactly that mode whatever the umask, new or not.
base::Status WriteFileAtomic(const std::string& path, std::string_view content,
                             std::optional<mode_t> mode = std::nullopt);

// WriteFileAtomic, except where the directory does not let us create the sibling file
// (permission denied) while the file itself may be written: then the file is truncated
// and written in place, flushed to disk. For content whose old version is worthless once
// the new one exists, such as a rotated token: storing it is worth that risk.
base::Status StoreFile(const std::string& path, std::string_view content);

// `dir` and `name` joined by one separator, then cleaned. Empty parts are left out; if
// both are empty the result is empty.
std::string JoinPath(std::string_view dir, std::string_view name);

// The shortest lexically equal path: repeated separators collapsed, "." elements dropped,
// ".." elements removed with the element before them (and dropped right after the root),
// no trailing separator. An empty result is ".".
std::string CleanPath(std::string_view path);

}  // namespace config
