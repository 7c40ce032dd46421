// The rules the client's retry loop (DriveClient::send, in client.cpp) asks: which failures
// are tried again, the line before each wait, and the jitter's random source.
#include "drive/retry.h"

#include <memory>
#include <random>

#include "base/duration.h"

namespace drive {

// Answers the retry loop's questions from its arguments alone: any passing mark other than kNo
// permits another try, and an endpoint becomes a Request, then a name.
bool IsRetryable(const base::Error& error) { return error.passing != base::Error::Passing::kNo; }

std::string RetryLine(std::string_view error, std::chrono::nanoseconds wait, int64_t retry,
                      int64_t retries) {
  return "retry: " + std::string(error) + "; trying again in " + base::FormatDurationToTenth(wait) +
         " (" + std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

Request RequestTo(std::string_view endpoint) {
  if (endpoint.ends_with("/v2/account/token")) return Request::kSignIn;
  if (endpoint.ends_with("/v2/user/get")) return Request::kUser;
  if (endpoint.ends_with("/file/list")) return Request::kList;
  if (endpoint.ends_with("/recyclebin/trash")) return Request::kTrash;
  if (endpoint.ends_with("/recyclebin/restore")) return Request::kRestore;
  if (endpoint.ends_with("/v3/batch")) return Request::kBatch;
  // Suffixes are matched, so the API base does not matter. Whatever matches none, as
  // "/v3/file/delete" does, counts as a deletion; a new endpoint needs its own test above.
  return Request::kDelete;
}

std::string_view RequestName(Request request) {
  // Indexed by enum value, so the order must follow Request: kBatch is 6 and gives "batch".
  static constexpr std::string_view kNames[] = {"sign_in", "user",    "list", "delete",
                                                "trash",   "restore", "batch"};
  return kNames[static_cast<size_t>(request)];
}

http::UnitRandom SeededUnitRandom() {
  // Copies of the returned lambda share this engine and continue one sequence; it has no lock.
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace drive
