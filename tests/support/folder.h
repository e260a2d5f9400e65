// A fresh folder under the system's temporary folder for one test, removed with everything
// in it.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace velmo::testing {

class Folder {
 public:
  Folder() {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("velmo-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmo::testing
