// Reads a staged-update file as the start-up install does, up to the point where the
// package would be checked: split, manifest, the updater's reading of the manifest.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "framework/updater/updater.h"
#include "updates/staged_update.h"

namespace {

std::string base64(std::span<const unsigned char> bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// An updater with a key made for this run, in the configuration's form.
velmo::framework::updater::Updater make_updater() {
  if (sodium_init() < 0) std::abort();
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  std::basic_string<unsigned char> key_line{'E', 'd', 1, 2, 3, 4, 5, 6, 7, 8};
  key_line.append(public_key, sizeof public_key);
  const std::string text = "untrusted comment: fuzz key\n" + base64(key_line) + "\n";
  auto updater = velmo::framework::updater::UpdaterBuilder(
                     {{"https://localhost/download/linux/latest.json"},
                      base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()}),
                      true,
                      "passive",
                      "0.1.2",
                      {}})
                     .build();
  if (!updater) std::abort();
  return std::move(*updater);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto updater = make_updater();
  const auto staged = velmo::updates::read_staged_update({data, size});
  if (!staged) return 0;
  // The package is everything after the first LF, so it ends where the file ends.
  if (staged->package.empty() || staged->package.data() + staged->package.size() != data + size) std::abort();
  const auto update = updater.update_from_manifest(staged->manifest);
  if (update && *update && (*update)->raw_json != staged->manifest) std::abort();
  return 0;
}
