// The application's updater: checks a release manifest over https, downloads the package
// of this platform and checks its minisign signature, and installs it by starting the
// installer and ending the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/expected.h"
#include "support/unique_function.h"
#include "support/url/url.h"

namespace velmo::framework::updater {

using Bytes = std::vector<std::uint8_t>;

// The largest release manifest the updater reads; real ones are a few kilobytes.
inline constexpr std::uint64_t kMostManifestBytes = 1 << 20;
// The largest package the updater downloads (512 MiB); a server that announces more is
// refused before the body is read, and one that sends more is cut off.
inline constexpr std::uint64_t kMostPackageBytes = std::uint64_t{512} << 20;
// The longest download address a manifest may give; real ones are well under 1 KiB, and
// the URL parser never sees a longer text.
inline constexpr std::size_t kMostDownloadAddressLength = 16 * 1024;

// The updater section of the configuration, and what else the updater needs to know of
// the running program.
struct UpdaterSettings {
  std::vector<std::string> endpoints;                // release-manifest addresses, tried in order
  std::string pubkey;                                // Base64 of a minisign public-key text
  bool require_signed_version = true;                // the trusted comment must carry "version:"
  std::string install_mode;                          // "passive", "basicUi" or "quiet"
  std::string current_version;                       // the running program's semantic version
  std::filesystem::path installer_dir;               // where the installer is written before it starts
  std::string user_agent_product{};                  // the User-Agent is this, "/" and the version; none when empty
  std::string installer_file_prefix = "installer-";  // the start of a written installer's file name
  std::string trusted_certificate_pem{};             // trusted beside the system's certificates; none when empty
  std::string trusted_certificate_host{};            // the one host name it is trusted for
};

// What a hook may change of every HTTP request the updater makes (the manifest, the
// package, and each redirect they follow).
struct HttpRequestOptions {
  std::vector<std::string> protocols{"http", "https"};           // schemes of the first request
  std::vector<std::string> redirect_protocols{"http", "https"};  // schemes a redirect may lead to
};
using HttpClientHook = std::function<void(HttpRequestOptions&)>;

// A release newer than the running program.
struct Update {
  std::string version;  // normalised text of the manifest's version
  url::Url download_url;
  nlohmann::json raw_json;                        // the release manifest exactly as received
  std::chrono::milliseconds download_timeout{0};  // the whole download; starts as the request limit
  std::string signature;                          // Base64 of the package's minisign signature text
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

class Updater;

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(UpdaterSettings settings);

  UpdaterBuilder& request_timeout(std::chrono::milliseconds limit);
  UpdaterBuilder& http_client_hook(HttpClientHook hook);

  // Fails when the settings cannot work (no endpoint, an unusable key, a version or
  // install mode it does not know).
  [[nodiscard]] Expected<Updater, std::string> build();

 private:
  UpdaterSettings settings_;
  std::chrono::milliseconds request_timeout_;
  HttpClientHook hook_;
};

class Updater {
 public:
  // Fetches the release manifest; an update only when its release is newer than the
  // running program.
  [[nodiscard]] Expected<std::optional<Update>, std::string> check() const;

  // The same reading of a manifest that `check` does, for one kept from earlier.
  [[nodiscard]] Expected<std::optional<Update>, std::string> update_from_manifest(const nlohmann::json& manifest) const;

  // Takes each piece of a package as it arrives; an error ends the download with it.
  using PackageSink = std::function<Expected<void, std::string>(std::span<const std::uint8_t>)>;
  // Decides whether a redirect of the package download may be followed to an address.
  using AddressRule = std::function<bool(const url::Url&)>;

  // Fetches the package within the update's download limit and kMostPackageBytes, hands
  // it to `sink` piece by piece while hashing it, and then checks its signature: a package
  // is good only when this returns without an error. Every redirect is checked against
  // `allowed_redirect` (when given) before it is followed. Memory stays flat whatever the
  // package's size for the pre-hashed signature form; the legacy form signs the whole
  // package, which is then also kept in memory until it is checked.
  [[nodiscard]] Expected<void, std::string> download_to(const Update& update, const PackageSink& sink,
                                                        const AddressRule& allowed_redirect = {}) const;

  // The same, keeping the package in memory.
  [[nodiscard]] Expected<Bytes, std::string> download(const Update& update) const;

  // Checks `package` against the update's signature and the version its trusted comment
  // names, as `install` does before it writes anything.
  [[nodiscard]] Expected<void, std::string> verify_package(const Update& update,
                                                           std::span<const std::uint8_t> package) const;

  // Checks `package` once more, writes it out as the installer, starts that detached,
  // runs `exit_cleanup` and ends the process with status 0. Returns only with an error.
  [[nodiscard]] Expected<void, std::string> install(const Update& update, std::span<const std::uint8_t> package,
                                                    Job exit_cleanup) const;

 private:
  friend class UpdaterBuilder;
  struct Config;
  explicit Updater(std::shared_ptr<const Config> config) : config_(std::move(config)) {}

  std::shared_ptr<const Config> config_;
};

// Removes the installers that earlier installs wrote into `installer_dir` with names that
// start with `file_prefix`. An installer that is still running keeps its open file; a
// folder that cannot be read is left as it is.
void remove_written_installers(const std::filesystem::path& installer_dir, std::string_view file_prefix);

// The key of this platform's entry in a manifest's "platforms", without the installer kind.
[[nodiscard]] std::string_view platform_key();
// The installer kind this updater installs, tried first as a suffix of the platform key
// ("run": the self-extracting per-user installer; "nsis": the per-user NSIS installer).
[[nodiscard]] std::string_view installer_kind();

}  // namespace velmo::framework::updater
