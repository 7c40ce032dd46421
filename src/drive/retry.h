// Trying a call again after a passing failure: which failures qualify, the line shown
// before each wait, and the jitter's random source. The loop that asks these is the
// client's request path (DriveClient::send, drive/client.cpp); the wait rule is
// http/retry_wait.h. Nothing here prints or sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/retry_wait.h"

namespace drive {

// Whether a call that failed with `error` may be sent again: the transport or the status
// rule said the failure passes. Everything else (401, other statuses, a certificate that
// fails verification, a malformed or oversized reply) is final.
bool IsRetryable(const base::Error& error);

// "retry: ERROR; trying again in D (K of N)", D to a tenth of a second ("2s", "1.5s").
std::string RetryLine(std::string_view error, std::chrono::nanoseconds wait, int64_t retry,
                      int64_t retries);

// What a request asks the service for, by its endpoint.
enum class Request : unsigned char { kSignIn, kUser, kList, kDelete, kTrash, kRestore, kBatch };

// The request sent to `endpoint`.
Request RequestTo(std::string_view endpoint);

// The name a record gives `request`: "sign_in", "user", "list", "delete", "trash",
// "restore" or "batch".
std::string_view RequestName(Request request);

// Numbers in [0, 1) from an engine seeded once from the system's random device, so that
// runs failing together spread their retries apart.
http::UnitRandom SeededUnitRandom();

}  // namespace drive
