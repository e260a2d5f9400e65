// Semantic versions (Semantic Versioning 2.0.0): parsing, their normalised text and
// precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::framework::updater {

class Version {
 public:
  // A version in the grammar of Semantic Versioning 2.0.0; nullopt for anything else.
  [[nodiscard]] static std::optional<Version> parse(std::string_view text);

  // MAJOR.MINOR.PATCH, then "-" and the pre-release, then "+" and the build metadata.
  [[nodiscard]] std::string text() const;

  // Precedence (section 11): build metadata does not take part.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> pre_release_;
  std::vector<std::string> build_;
};

}  // namespace velmo::framework::updater
