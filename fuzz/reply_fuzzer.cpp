// The reply reader over arbitrary bodies. The first byte chooses the reply record; the
// rest is the body. Whatever decodes must encode to JSON that decodes again to the same
// record, since the codec's one field table drives both directions.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drive/auth.h"
#include "drive/file_list.h"
#include "drive/file_ref.h"
#include "drive/user.h"
#include "json/json.h"

namespace {

[[noreturn]] void Broken(std::string_view what, std::string_view body, std::string_view again) {
  std::fprintf(stderr, "%.*s\nbody:    %.*s\nencoded: %.*s\n", int(what.size()), what.data(),
               int(body.size()), body.data(), int(again.size()), again.data());
  std::abort();
}

template <class R>
void RoundTrip(std::string_view body) {
  R record;
  if (!json::Decode(body, record)) return;
  std::string encoded = json::Encode(record);
  R again;
  if (auto status = json::Decode(encoded, again); !status) {
    Broken("the encoding of a decoded record does not decode: " + status.error().text, body,
           encoded);
  }
  // Records have no equality of their own; equal encodings mean equal members, as every
  // member kind writes out in full.
  if (std::string twice = json::Encode(again); twice != encoded) {
    Broken("decoding the encoding changed the record", encoded, twice);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      RoundTrip<drive::AccessTokenResp>(body);
      break;
    case 1:
      RoundTrip<drive::GetSelfUserResp>(body);
      break;
    case 2:
      RoundTrip<drive::GetFileListResp>(body);
      break;
    case 3:
      RoundTrip<drive::FileRefResp>(body);
      break;
  }
  return 0;
}
