// A fresh folder under the system's temporary folder for one test, removed with everything
// in it.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace velmo::testing {

class Folder {
 public:
  Folder() {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("velmo-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
    // Only its owner looks inside: tests keep signing keys and servers' files here.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  }
  ~Folder() {
    std::error_code ec;
    // A test may have taken the owner's rights away to make a write fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmo::testing
