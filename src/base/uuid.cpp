#include "base/uuid.h"

#include <uuid/uuid.h>

namespace base {

std::string NewUuid() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // 36 characters and the terminating NUL, as uuid_unparse writes them.
  char text[37] = {};
  uuid_unparse_lower(bytes, text);
  return text;
}

}  // namespace base
