// Random identifiers in the UUID form (RFC 9562, version 4), for telling one run's records
// and pings apart from every other run's. Not for anything secret: nothing here is a key.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace base {

// A version 4 UUID from the kernel's random source, lower case:
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" with y one of 8, 9, a, b. When the kernel gives
// no randomness (a very early boot, a sandbox without getrandom), /dev/urandom is read;
// failing that too, the time and process ID stand in, which still tells runs apart.
std::string NewUuid();

// The same form from 16 given bytes, whose version and variant bits are set here.
std::string UuidFromBytes(std::array<uint8_t, 16> bytes);

}  // namespace base
