// The client record and the request channel. Pacing, headers and the status rule live
// here once; the operations in auth, user, file_list and file_delete only name their
// address and records.
#include "drive/client.h"

#include <sys/stat.h>

#include <utility>

#include "config/file.h"
#include "console/output.h"
#include "console/panic.h"
#include "console/warn.h"

namespace drive {
namespace {

constexpr std::string_view kHttps = "https://";

// A missing file keeps the default; a present one must name an https:// address.
base::Status readAddress(const std::string& configPath, const char* fileName, std::string& base) {
  std::string path = config::JoinPath(configPath, fileName);
  struct stat st;
  // A file that cannot even be looked at keeps the default: a configuration directory
  // that is missing or unreadable is reported by the token file read, after its
  // progress line.
  if (::stat(path.c_str(), &st) != 0) return {};
  auto value = config::GetConfig(path);
  if (!value) return std::unexpected(value.error());
  if (value->empty()) return {};
  std::string_view address = *value;
  if (address.ends_with('/')) address.remove_suffix(1);
  if (!address.starts_with(kHttps) || address.size() == kHttps.size()) {
    return base::Fail(path + ": the service address must begin with \"https://\" and name a host");
  }
  base = std::string(address);
  return {};
}

}  // namespace

base::Result<ServiceAddresses> LoadServiceAddresses(const std::string& configPath) {
  ServiceAddresses addresses;
  if (auto s = readAddress(configPath, "api_base.txt", addresses.apiBase); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = readAddress(configPath, "user_base.txt", addresses.userBase); !s) {
    return std::unexpected(s.error());
  }
  return addresses;
}

AliyunDrive NewAliyunDrive(std::string configPath, ClientOptions options) {
  AliyunDrive client;
  client.configPath = std::move(configPath);
  client.limiter = std::make_unique<RateLimiter>(1.0, 1, options.clock);
  client.clock = std::move(options.clock);
  client.addresses = std::move(options.addresses);
  client.transport = std::move(options.transport);
  return client;
}

AliyunDrive NewAliyunDrive(std::string configPath) {
  auto addresses = LoadServiceAddresses(configPath);
  if (!addresses) console::Panic(addresses.error());
  return NewAliyunDrive(
      std::move(configPath),
      ClientOptions{std::move(*addresses), http::NewCurlTransport(), base::SystemClock()});
}

base::Result<http::Response> AliyunDrive::send(std::stop_token ctx, const std::string& endpoint,
                                               std::string body, bool useHeader, Accept accept) {
  // The renewal is a request of its own and waits its own turn on the limiter.
  if (useHeader && tokenLife_.RenewalDue(clock->Now())) {
    if (auto renewed = exchangeAndStore(ctx); !renewed) return std::unexpected(renewed.error());
  }
  // Every caller waits with a context that is never stopped, so the wait cannot fail.
  (void)limiter->Wait(ctx);
  std::vector<http::Header> headers{{"Content-Type", "application/json"}};
  if (useHeader) headers.push_back({"Authorization", "Bearer " + accessToken});
  auto reply = http::Post(*transport, endpoint, std::move(headers), std::move(body));
  if (!reply) return reply;
  bool ok = accept == Accept::kOnly200 ? reply->status <= 200
                                       : reply->status >= 200 && reply->status <= 299;
  if (!ok) return base::Fail(reply->statusText);
  return reply;
}

void AliyunDrive::Init() {
  console::PrintLine("Read config...");
  auto stored = config::GetConfig(config::JoinPath(configPath, kTokenFile));
  if (!stored) console::Panic(stored.error());
  refreshToken = std::move(*stored);

  console::PrintLine("Auth...");
  if (auto s = exchangeAndStore({}); !s) console::Panic(s.error());

  console::PrintLine("Get Storage Type...");
  auto user = GetUser({});
  if (!user) console::Panic(user.error());
  RootFolder = user->ResourceDriveId;
  // The drive choice file is optional: when it cannot be read the resource drive stays.
  auto rootType = config::GetConfig(config::JoinPath(configPath, "folder_type.txt"));
  if (rootType && *rootType == "b") RootFolder = user->DefaultDriveID;
}

}  // namespace drive
