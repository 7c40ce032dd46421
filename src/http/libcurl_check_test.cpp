#include "http/libcurl_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

namespace http {
namespace {

using ::testing::HasSubstr;

TEST(CheckLibcurl, TheLibcurlWeRunWithIsUsable) {
  const auto checked = CheckLibcurl(*curl_version_info(CURLVERSION_NOW), OPENSSL_version_major());
  EXPECT_TRUE(checked) << checked.error().text;
}

TEST(CheckLibcurl, MissingPiecesAreNamed) {
  constexpr int kFull = CURL_VERSION_SSL | CURL_VERSION_LIBZ | CURL_VERSION_HTTP2;
  struct Case {
    const char* name;
    unsigned versionNum;
    const char* version;
    int features;
    const char* sslVersion;
    const char* error;  // nullptr: usable
  };
  const Case cases[] = {
      {"usable", 0x075801, "7.88.1", kFull, "OpenSSL/3.0.11", nullptr},
      {"oldest usable", 0x075500, "7.85.0", kFull, "OpenSSL/3.0.2", nullptr},
      {"several TLS libraries, OpenSSL in use", 0x075801, "7.88.1", kFull,
       "OpenSSL/3.0.11 (GnuTLS/3.7.9)", nullptr},
      {"too old", 0x075400, "7.84.0", kFull, "OpenSSL/3.0.2",
       "libcurl 7.84.0 is older than 7.85.0, which this program needs"},
      {"no TLS", 0x075801, "7.88.1", kFull & ~CURL_VERSION_SSL, nullptr,
       "libcurl 7.88.1 is built without TLS"},
      {"GnuTLS", 0x075801, "7.88.1", kFull, "GnuTLS/3.7.9",
       "libcurl 7.88.1 uses GnuTLS/3.7.9 for TLS; this program needs it built with OpenSSL"},
      {"several TLS libraries, another in use", 0x075801, "7.88.1", kFull,
       "GnuTLS/3.7.9 (OpenSSL/3.0.11)", "uses GnuTLS/3.7.9 for TLS"},
      {"another OpenSSL", 0x075801, "7.88.1", kFull, "OpenSSL/1.1.1w",
       "libcurl 7.88.1 uses OpenSSL/1.1.1w, but this program is built with OpenSSL 3"},
      {"no gzip", 0x075801, "7.88.1", kFull & ~CURL_VERSION_LIBZ, "OpenSSL/3.0.11", "without gzip"},
      {"no HTTP/2", 0x075801, "7.88.1", kFull & ~CURL_VERSION_HTTP2, "OpenSSL/3.0.11",
       "without HTTP/2"},
  };
  for (const Case& c : cases) {
    curl_version_info_data info{};
    info.version_num = c.versionNum;
    info.version = c.version;
    info.features = c.features;
    info.ssl_version = c.sslVersion;
    const auto checked = CheckLibcurl(info, 3);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().text;
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_THAT(checked.error().text, HasSubstr(c.error)) << c.name;
    }
  }
}

}  // namespace
}  // namespace http
