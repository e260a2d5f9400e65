// The key the fuzz targets' updaters trust: the public key of fuzz/updater_key/ (test
// data; the build passes its key line in), in the configuration's form, the Base64 of the
// public-key text.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <string>

inline std::string fuzz_updater_key() {
  if (sodium_init() < 0) std::abort();
  const std::string text = "untrusted comment: fuzz key\n" VELMO_FUZZ_UPDATER_KEY "\n";
  std::string base64(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  base64.resize(base64.size() - 1);
  return base64;
}
