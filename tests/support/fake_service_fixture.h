// A test fixture for the real transport: the HTTPS fake service, and transport settings
// that trust its test CA and nothing else, whatever the machine's environment presets.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_drive/fake_drive.h"
#include "http/curl_transport.h"
#include "support/temp_dir.h"

namespace http {

class FakeServiceTest : public ::testing::Test {
 protected:
  TransportOptions Trusting(const std::string& caFile) {
    TransportOptions options;
    options.caFile = caFile;
    options.caDir = emptyDir_.Path();
    return options;
  }

  support::TempDir emptyDir_;
  fake_drive::FakeDrive server_;
};

}  // namespace http
