// Decodes one file as a listing reply and says how it went: a driver for measuring the
// reader's peak memory on large bodies (`/usr/bin/time -v build/release/bench/decode_file
// BODY`), which the in-process benchmarks cannot show. It does nothing with the items.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "drive/file_list.h"
#include "json/json.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_file BODY\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
  if (!file) {
    std::fprintf(stderr, "decode_file: cannot open %s\n", argv[1]);
    return 2;
  }
  // Sized once, as the transport holds a body: one buffer of exactly B bytes.
  std::string body(static_cast<size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(body.data(), static_cast<std::streamsize>(body.size()));
  drive::GetFileListResp page;
  auto status = json::Decode(body, page);
  std::printf("%zu bytes, %zu items: %s\n", body.size(), page.Items.size(),
              status ? "decoded" : status.error().text.c_str());
  return status ? 0 : 1;
}
