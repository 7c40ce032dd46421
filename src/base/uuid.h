// Random identifiers in the UUID form (version 4), for telling one run's records and pings
// apart from every other run's. Not for anything secret: nothing here is a key. libuuid
// makes them; this header keeps its C interface out of the rooms that only want the text.
#pragma once

#include <string>

namespace base {

// A version 4 UUID in lower case: "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9,
// a, b. libuuid draws it from the kernel's random source, and where that gives nothing it
// falls back on its own, so a run always gets an ID that tells it apart.
std::string NewUuid();

}  // namespace base
