// A time written as the service writes it, for tests that need a fixed instant.
#pragma once

#include "civil_time/time.h"

namespace support {

// The instant `rfc3339` names; a test's own text, so it must parse.
inline civil_time::Time At(const char* rfc3339) {
  return civil_time::Time::ParseRFC3339(rfc3339).value();
}

}  // namespace support
