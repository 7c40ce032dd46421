// Test helpers for the file system and the environment: a temporary directory removed
// with its contents, and an environment variable set for one scope.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace support {

// A fresh directory under the system's temporary directory, removed with its contents
// when the value goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drive-sweep-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    root_ = path_;
  }
  ~TempDir() {
    std::error_code ignored;  // a test that made a file unremovable has failed already
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  const std::filesystem::path& Root() const { return root_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return root_ / name; }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << content;
  }
  std::optional<std::string> Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  std::filesystem::path root_;
};

// Sets (or, with nullopt, unsets) an environment variable until the scope ends, then puts
// back what was there. The machine may preset any variable a test reads, so a test states
// each one it means rather than trusting the absence of one.
class ScopedEnv {
 public:
  // Leaves the variable as it is until Set.
  explicit ScopedEnv(std::string name) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
  }
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : ScopedEnv(std::move(name)) {
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the variable again; the end of the scope still puts back the value from before
  // the first change.
  void Set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace support
