// Reading a value file and splitting the folder list it holds, over arbitrary file
// content. The value is the content less white space at both ends, nothing else; its
// pieces hold no separator, and joined with line feeds they give the value back with its
// commas turned into line feeds.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/file.h"

namespace {

[[noreturn]] void Broken(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "%.*s: \"%.*s\"\n", int(what.size()), what.data(), int(text.size()),
               text.data());
  std::abort();
}

// Unicode's White_Space code points in UTF-8.
constexpr std::array<std::string_view, 25> kSpace = {
    "\u0009", "\u000A", "\u000B", "\u000C", "\u000D", "\u0020", "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool AllSpace(std::string_view text) {
  while (!text.empty()) {
    auto it = std::ranges::find_if(kSpace, [&](std::string_view s) { return text.starts_with(s); });
    if (it == kSpace.end()) return false;
    text.remove_prefix(it->size());
  }
  return true;
}

bool StartsWithSpace(std::string_view text) {
  return std::ranges::any_of(kSpace, [&](std::string_view s) { return text.starts_with(s); });
}
bool EndsWithSpace(std::string_view text) {
  return std::ranges::any_of(kSpace, [&](std::string_view s) { return text.ends_with(s); });
}

// One in-memory file for the whole run, rewritten for each input and read through its
// /proc path as any other value file.
const std::string& ValueFile() {
  static const std::string path = [] {
    int fd = ::memfd_create("value-file", 0);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::string& path = ValueFile();
  int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }

  auto value = config::ReadValueFile(path);
  if (!value) Broken("reading failed: " + value.error().text, content);
  size_t at = content.find(*value);
  // The value must be the content with white space, and only that, cut from each end; the
  // first place it occurs is not always the right one, so look at each.
  bool found = false;
  for (; at != std::string_view::npos && !found; at = content.find(*value, at + 1)) {
    found = AllSpace(content.substr(0, at)) && AllSpace(content.substr(at + value->size()));
  }
  if (!found) Broken("value is not the content less white space at its ends", content);
  if (StartsWithSpace(*value) || EndsWithSpace(*value))
    Broken("white space left at an end", *value);

  auto folders = config::SplitFolderList(*value);
  std::string joined;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].find_first_of(",\n") != std::string::npos)
      Broken("piece holds a separator", *value);
    if (i > 0) joined += '\n';
    joined += folders[i];
  }
  std::string expected = *value;
  std::ranges::replace(expected, ',', '\n');
  if (joined != expected) Broken("pieces do not join back to the value", *value);
  return 0;
}
