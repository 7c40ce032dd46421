// The few URL operations the request channel needs, on libcurl's URL parser so that they
// agree with what the transport then connects to.
#pragma once

#include <string>

#include "base/error.h"

namespace http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 without brackets
  int port = 0;        // the scheme's default when the URL names none
};

base::Result<UrlParts> ParseUrl(const std::string& url);

// `reference` (absolute, or relative as in a "Location" header) resolved against `base`.
base::Result<std::string> ResolveUrl(const std::string& base, const std::string& reference);

// `url` without user name, password and fragment, fit for a "Referer" header.
std::string RefererFor(const std::string& url);

// `url` as it may appear in a message: a password in it becomes "***"; otherwise unchanged.
std::string RedactedUrl(const std::string& url);

}  // namespace http
