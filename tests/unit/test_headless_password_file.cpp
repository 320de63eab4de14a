// The password of a protected wallet comes from a file: its first line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless/options.h"
#include "headless/password_file.h"

namespace velk::headless {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and gathers the messages of the reader in lines_, so a test
// can check both the password and the warnings.
class PasswordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velk_pw_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of its statement, so the content is on disk before the
  // mode is set. The mode has to come last, since the default leaves the file read-only. For the
  // same reason a name should be used once per test.
  std::string file(const std::string& name, const std::string& content, fs::perms mode = fs::perms::owner_read) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    fs::permissions(p, mode);
    return p.string();
  }
  std::string read(const std::string& path) { return read_password_file(path, [this](const std::string& m, std::string_view) { lines_.push_back(m); }); }

  fs::path dir_;
  std::vector<std::string> lines_;
};

// Only the line ending is removed, as "\n" or "\r\n". Spaces at either end belong to the password,
// and later lines are ignored.
TEST_F(PasswordFile, TheFirstLineIsThePassword) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"correct horse", "correct horse"},
      {"correct horse\n", "correct horse"},
      {"pässwörd\r\nsecond line\n", "pässwörd"},
      {" spaces kept \n", " spaces kept "},
  };
  int n = 0;
  for (const auto& [content, password] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(read(file("p" + std::to_string(n++), content)), password);
  }
  EXPECT_TRUE(lines_.empty()) << "a private file gives no warning";
}

TEST_F(PasswordFile, UnusableFilesAreUsageErrors) {
  // The files are created while this table is built. "big" holds 4097 bytes, one over the limit,
  // and "blank" shows that an empty first line is not skipped in favour of the second.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir_ / "absent").string(), "No such file or directory"},
      {dir_.string(), "not a regular file"},
      {file("empty", ""), "the first line is empty"},
      {file("blank", "\nsecond\n"), "the first line is empty"},
      {file("big", std::string(PASSWORD_FILE_LIMIT + 1, 'x')), "larger than 4096 bytes"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    try {
      read(path);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      const std::string text = e.what();
      // The message must start with the option and the full path; the reason follows.
      EXPECT_EQ(text.rfind("--password-file '" + path + "': ", 0), 0u) << text;
      EXPECT_NE(text.find(why), std::string::npos) << text;
    }
  }
}

TEST_F(PasswordFile, AFileOthersCanReadIsUsedWithAWarning) {
  const std::string path = file("shared", "pw\n", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(read(path), "pw");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("can be read by other users"), std::string::npos) << lines_[0];
  // The warning must not repeat what the file holds.
  EXPECT_EQ(lines_[0].find("pw\n"), std::string::npos);
}

}  // namespace
}  // namespace velk::headless
