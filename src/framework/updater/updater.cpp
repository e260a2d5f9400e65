#include "framework/updater/updater.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "framework/updater/http_get.h"
#include "framework/updater/installer.h"
#include "framework/updater/installer_platform.h"
#include "framework/updater/minisign.h"
#include "framework/updater/piece_pipeline.h"
#include "framework/updater/version.h"

namespace velmo::framework::updater {

namespace {

constexpr auto kDefaultRequestTimeout = std::chrono::seconds(30);
constexpr std::string_view kVersionField = "version:";

// The result is a view into `text`. Text of white space alone returns early, because npos as a
// start would make substr throw.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A missing member and a null one both give an empty optional; a value of another type is an
// error, so the caller can tell "not given" from "malformed".
Expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& manifest, const char* name) {
  const auto member = manifest.find(name);
  if (member == manifest.end() || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return Unexpected("the release manifest's \"" + std::string(name) + "\" is not text");
  return std::optional<std::string>(member->get<std::string>());
}

}  // namespace

// The string is static, so the returned view stays valid after the call; on 64-bit x86 Linux it
// reads "linux-x86_64".
std::string_view platform_key() {
#if defined(__x86_64__)
  static const std::string key = std::string(platform_os()) + "-x86_64";
#elif defined(__aarch64__)
  static const std::string key = std::string(platform_os()) + "-aarch64";
#else
#error "no updater platform key for this architecture"
#endif
  return key;
}

// What build has checked and parsed, so that later calls need not handle a bad key, version or
// install mode.
struct Updater::Config {
  UpdaterSettings settings;
  Version current_version;
  MinisignPublicKey public_key;
  std::vector<std::string> install_arguments;
  std::chrono::milliseconds request_timeout{0};
  HttpRequestOptions http_options;

  // Product "App" at version 1.4.0 gives "App/1.4.0"; without a product the text is empty and no
  // user agent is set on the request.
  [[nodiscard]] std::string user_agent() const {
    return settings.user_agent_product.empty() ? std::string()
                                               : settings.user_agent_product + "/" + settings.current_version;
  }
  [[nodiscard]] Expected<void, std::string> verify(const Update& update, std::span<const std::uint8_t> package,
                                                   const std::optional<Blake2b512>& package_hash = std::nullopt) const;
};

UpdaterBuilder::UpdaterBuilder(UpdaterSettings settings)
    : settings_(std::move(settings)), request_timeout_(kDefaultRequestTimeout) {}

UpdaterBuilder& UpdaterBuilder::request_timeout(std::chrono::milliseconds limit) {
  request_timeout_ = limit;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::http_client_hook(HttpClientHook hook) {
  hook_ = std::move(hook);
  return *this;
}

// Each setting is checked before anything is moved out of the builder, so a failed build leaves
// the settings in place, while a successful one uses them up.
Expected<Updater, std::string> UpdaterBuilder::build() {
  if (settings_.endpoints.empty()) return Unexpected(std::string("the updater configuration has no endpoint"));
  auto current = Version::parse(settings_.current_version);
  if (!current)
    return Unexpected("the program's version \"" + settings_.current_version + "\" is not a semantic version");
  // White space around the key, such as the line break of a file it was read from, is trimmed
  // first.
  auto key = parse_minisign_public_key(trim(settings_.pubkey));
  if (!key) return Unexpected(std::move(key).error());
  auto arguments = install_arguments(settings_.install_mode);
  if (!arguments) return Unexpected("the updater's install mode \"" + settings_.install_mode + "\" is not known");
  auto config = std::make_shared<Updater::Config>();
  config->settings = std::move(settings_);
  config->current_version = std::move(*current);
  config->public_key = *key;
  config->install_arguments = std::move(*arguments);
  config->request_timeout = request_timeout_;
  // The hook is applied once here; its options then govern every request and redirect.
  if (hook_) hook_(config->http_options);
  return Updater(std::move(config));
}

Expected<std::optional<Update>, std::string> Updater::check() const {
  std::string last_error;
  for (const auto& endpoint : config_->settings.endpoints) {
    auto response = http_get({endpoint, config_->request_timeout, config_->http_options, config_->user_agent(),
                              "application/json", kMostManifestBytes, nullptr, nullptr,
                              config_->settings.trusted_certificate_pem, config_->settings.trusted_certificate_host});
    if (!response) {
      last_error = "Release manifest request failed: " + response.error();
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      last_error = "Release manifest request failed with status: " + std::to_string(response->status);
      continue;
    }
    // The JSON parser takes a NUL byte for the end of the text, which would leave what follows
    // it unread; JSON holds none.
    const auto& body = response->body;
    auto manifest = std::find(body.begin(), body.end(), std::uint8_t{0}) == body.end()
                        ? nlohmann::json::parse(body.begin(), body.end(), nullptr, false)
                        : nlohmann::json(nlohmann::json::value_t::discarded);
    if (manifest.is_discarded()) {
      last_error = "the release manifest is not JSON";
      continue;
    }
    return update_from_manifest(manifest);
  }
  return Unexpected(std::move(last_error));
}

Expected<std::optional<Update>, std::string> Updater::update_from_manifest(const nlohmann::json& manifest) const {
  if (!manifest.is_object()) return Unexpected(std::string("the release manifest is not a JSON object"));
  const auto version_member = manifest.find("version");
  if (version_member == manifest.end() || !version_member->is_string()) {
    return Unexpected(std::string("the release manifest has no version"));
  }
  const auto version = Version::parse(version_member->get<std::string>());
  if (!version) {
    return Unexpected("the release manifest's version \"" + version_member->get<std::string>() +
                      "\" is not a semantic version");
  }
  // An equal or older version is a success without an update. With 1.4.0 running, a manifest for
  // 1.4.0 ends here, before its other members are looked at.
  if (!(*version > config_->current_version)) return std::optional<Update>();

  auto notes = optional_text(manifest, "notes");
  if (!notes) return Unexpected(std::move(notes).error());
  auto pub_date = optional_text(manifest, "pub_date");
  if (!pub_date) return Unexpected(std::move(pub_date).error());

  // The platform entry: the key with the installer kind first, then the plain key; a
  // manifest without "platforms" carries a single entry at its top level.
  const nlohmann::json* entry = &manifest;
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return Unexpected(std::string("the release manifest's platforms are not an object"));
    const std::string plain(platform_key());
    // With the Linux installer on x86-64, "linux-x86_64-run" is looked up first and "linux-x86_64"
    // second.
    const std::string with_kind = plain + "-" + std::string(installer_kind());
    auto found = platforms->find(with_kind);
    if (found == platforms->end()) found = platforms->find(plain);
    if (found == platforms->end()) return Unexpected("the release manifest has no entry for platform " + plain);
    if (!found->is_object()) return Unexpected("the release manifest's entry for " + plain + " is not an object");
    // Points into the caller's manifest, so nothing is copied and the entry lives as long as that
    // does.
    entry = &*found;
  }
  const auto url_member = entry->find("url");
  const auto signature_member = entry->find("signature");
  if (url_member == entry->end() || !url_member->is_string()) {
    return Unexpected(std::string("the release manifest has no download address"));
  }
  if (signature_member == entry->end() || !signature_member->is_string()) {
    return Unexpected(std::string("the release manifest has no signature"));
  }
  // The URL parser's cost grows faster than the text's length for some hosts, so a text far
  // longer than any real address never reaches it.
  if (url_member->get_ref<const std::string&>().size() > kMostDownloadAddressLength) {
    return Unexpected(std::string("the release manifest's download address is too long"));
  }
  auto address = url::parse(url_member->get<std::string>());
  if (!address) return Unexpected("the release manifest's download address is not a URL");

  // The version is stored as the text of the parsed Version, the same form Config::verify compares
  // with. The whole manifest is kept beside the fields taken from it.
  Update update{
      version->text(),   std::move(*address), manifest, config_->request_timeout, signature_member->get<std::string>(),
      std::move(*notes), std::move(*pub_date)};
  return std::optional<Update>(std::move(update));
}

// Checks the signature first and reads the trusted comment afterwards, so the fields below are
// known to come from the holder of the key.
Expected<void, std::string> Updater::Config::verify(const Update& update, std::span<const std::uint8_t> package,
                                                    const std::optional<Blake2b512>& package_hash) const {
  auto trusted_comment = verify_minisign_signature(public_key, update.signature, package, package_hash);
  if (!trusted_comment) return Unexpected(std::move(trusted_comment).error());
  // The trusted comment's fields are separated by tabs; a "version:" field binds the
  // signature to one release, so a signed older package cannot be offered as a newer one.
  bool named = false;
  std::string_view fields = *trusted_comment;
  // "file:app\tversion:1.5.0" is read as "file:app", which is passed over, then "version:1.5.0".
  // The last field has no tab after it, which ends the loop once it has been examined.
  for (;;) {
    const auto tab = fields.find('\t');
    const auto field = trim(fields.substr(0, tab));
    if (field.starts_with(kVersionField)) {
      const auto signed_text = trim(field.substr(kVersionField.size()));
      const auto signed_version = Version::parse(signed_text);
      // A version that does not parse counts as a mismatch, and the scan goes on after a match, so
      // a second version field has to agree too.
      if (!signed_version || signed_version->text() != update.version) {
        return Unexpected("the package signature is for version " + std::string(signed_text) + ", not " +
                          update.version);
      }
      named = true;
    }
    if (tab == std::string_view::npos) break;
    fields.remove_prefix(tab + 1);
  }
  // Without a version field the signature is still accepted unless the settings require one.
  if (!named && settings.require_signed_version) {
    return Unexpected(std::string("the package signature's trusted comment names no version"));
  }
  return {};
}

// The sink receives pieces before the signature can be checked, so what it has stored must not be
// used until this returns success.
Expected<void, std::string> Updater::download_to(const Update& update, const PackageSink& sink,
                                                 const AddressRule& allowed_redirect) const {
  // The package is hashed as it arrives, so the pre-hashed check costs no second pass;
  // hashing and the sink run on a worker, overlapping the download. Only the legacy form
  // needs the bytes themselves.
  MinisignHasher hasher;
  // Keeping the package costs memory of its full size, so it is done only when the signature is
  // not recognised as pre-hashed.
  const bool keep_package = !is_prehashed_minisign_signature(update.signature);
  Bytes kept;
  // The worker uses hasher and kept by reference. Both are declared before the pipeline, so its
  // destructor joins the worker before they are destroyed, on early returns too.
  PiecePipeline pipeline([&](std::span<const std::uint8_t> piece) -> Expected<void, std::string> {
    hasher.update(piece);
    if (keep_package) kept.insert(kept.end(), piece.begin(), piece.end());
    return sink(piece);
  });
  auto response =
      http_get({update.download_url.href(), update.download_timeout, config_->http_options, config_->user_agent(),
                "application/octet-stream", kMostPackageBytes,
                [&pipeline](std::span<const std::uint8_t> piece) { return pipeline.push(piece); }, allowed_redirect,
                config_->settings.trusted_certificate_pem, config_->settings.trusted_certificate_host});
  // Finishing comes before the response is looked at, for two reasons: a failing sink also ends
  // the transfer, and its own error is the one to report; and once the worker is idle, hasher and
  // kept can be read here.
  if (auto consumed = pipeline.finish(); !consumed) return Unexpected("Download failed: " + consumed.error());
  if (!response) return Unexpected("Download failed: " + response.error());
  if (response->status < 200 || response->status > 299) {
    return Unexpected("Download request failed with status: " + std::to_string(response->status));
  }
  // For a pre-hashed signature `kept` is empty and the hash stands in for the package; for the
  // legacy form the kept bytes are checked.
  if (auto verified = config_->verify(update, kept, hasher.finish()); !verified) {
    return Unexpected(std::move(verified).error());
  }
  return {};
}

Expected<Bytes, std::string> Updater::download(const Update& update) const {
  Bytes package;
  // Gathers the pieces in memory; on failure the partial package is dropped and the error alone is
  // returned.
  auto downloaded = download_to(update, [&package](std::span<const std::uint8_t> piece) -> Expected<void, std::string> {
    package.insert(package.end(), piece.begin(), piece.end());
    return {};
  });
  if (!downloaded) return Unexpected(std::move(downloaded).error());
  return package;
}

Expected<void, std::string> Updater::verify_package(const Update& update, std::span<const std::uint8_t> package) const {
  return config_->verify(update, package);
}

Expected<void, std::string> Updater::install(const Update& update, std::span<const std::uint8_t> package,
                                             Job exit_cleanup) const {
  if (auto verified = verify_package(update, package); !verified) return Unexpected(std::move(verified).error());
  if (auto started = start_installer(config_->settings.installer_dir, config_->settings.installer_file_prefix, package,
                                     config_->install_arguments);
      !started) {
    return Unexpected(std::move(started).error());
  }
  if (exit_cleanup) exit_cleanup();
  std::fflush(nullptr);
  // Other threads may still run; ending at once runs no static destructors under them.
  std::_Exit(0);
}

}  // namespace velmo::framework::updater
