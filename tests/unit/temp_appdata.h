#pragma once
// A test with an APPDATA of its own: a fresh temporary folder for the
// program's files, set before the test and removed after it, the caller's
// APPDATA restored.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velk_test {

class TempAppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    if (const char* old = std::getenv("APPDATA")) old_ = old;
    ::setenv("APPDATA", root_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) ::setenv("APPDATA", old_->c_str(), 1);
    else ::unsetenv("APPDATA");
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;

 private:
  std::optional<std::string> old_;
};

}  // namespace velk_test
