// A directory of a test program's own, removed with everything in it when it goes (a debug
// build's damaged library copies take hundreds of megabytes).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchDirectory {
 public:
  // prefix: what the directory's name begins with, before the process id.
  explicit ScratchDirectory(const std::string& prefix)
      : path_(std::filesystem::path(::testing::TempDir()) / (prefix + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
