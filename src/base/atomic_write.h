// Rewriting a whole file so that a reader, or a crash, sees either the old content or the
// new one, never an empty or partial file: the token, the metrics file and any other file
// the tool replaces. It does not append (base/line_appender.h does) and does not lock.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Replaces the content of `path` with `content` so that a reader, or a crash, sees either
// the old content or the new one. When `path` is a symbolic link the link stays and the
// file it leads to is replaced. A new file gets mode 0600; an existing one keeps its mode,
// owner and group. Where the process may not give the file that owner or group (only root
// may give a file away), the file belongs to the writer instead and the write still
// succeeds; if the group could not be kept either, the group's permission bits are cleared.
// With `mode`, the file gets exactly that mode whatever the umask, new or not.
Status WriteFileAtomic(const std::string& path, std::string_view content,
                       std::optional<mode_t> mode = std::nullopt);

// WriteFileAtomic, except where the directory does not let us create the sibling file
// (permission denied) while the file itself may be written: then the file is truncated
// and written in place, flushed to disk. For content whose old version is worthless once
// the new one exists, such as a rotated token: storing it is worth that risk.
Status StoreFile(const std::string& path, std::string_view content);

}  // namespace base
