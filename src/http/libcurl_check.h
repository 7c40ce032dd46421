// Whether the libcurl the program runs with can give what the transport relies on. The
// check reads libcurl's own description of itself, so a test can hand it any build; it
// decides nothing about the network.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace http {

// The oldest libcurl with every option the transport sets (CURLOPT_PROTOCOLS_STR).
inline constexpr unsigned kOldestLibcurl = 0x075500;  // 7.85.0

// An error naming what is missing when `info` describes a libcurl that is too old, does
// not use OpenSSL, uses an OpenSSL of another major version than `openSslMajor` (the one
// the program calls for the handshake limit), or lacks gzip or HTTP/2. A libcurl built
// on another TLS library refuses the SSL-context hook, and one without gzip or HTTP/2
// would quietly speak less than asked.
base::Status CheckLibcurl(const curl_version_info_data& info, unsigned openSslMajor);

}  // namespace http
