/*
 * Test helpers: TestFolder, a temporary folder owned by one test for writing and reading files in
 * binary form, and setVariable and clearVariable for environment variables on Windows and POSIX.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace k31::netzwerk {

// A fresh folder under the system's temporary folder, removed again afterwards.
class TestFolder {
 public:
  TestFolder() {
    std::random_device random;
    // The random number in the name keeps concurrent or earlier test runs apart.
    path_ = std::filesystem::temp_directory_path() / ("k31-ssh-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    // Owner rights are restored first, so a test that changed modes cannot block removal. The
    // error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is forbidden, so only one object ever removes the folder.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  std::filesystem::path write(std::string_view name, std::string_view text) const {
    // Binary mode keeps CR and every other byte as given. The temporary stream is flushed and
    // closed before the path is returned.
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

  std::string read(std::string_view name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

inline void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  // The last argument 1 overwrites an existing value.
  setenv(name, value, 1);
#endif
}

inline void clearVariable(const char* name) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace k31::netzwerk
