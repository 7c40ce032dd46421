// A test fixture over a fresh temporary directory, with the file helpers its tests share.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <ios>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace support {

class TempDirTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.PathOf(name); }
  void write(const std::string& name, const std::string& content) const {
    dir_.Write(name, content);
  }
  // The whole file as bytes; empty when it cannot be read.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempDir dir_;
};

}  // namespace support
