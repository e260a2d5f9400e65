// Reads a staged-update file as the start-up install does, up to the point where the
// installer would be written: split, manifest, the updater's reading of that manifest and
// the check of the package's signature. The updater trusts the key of
// fuzz/updater_key/, which signed the package of the seeds that carry a signature.
// Checks, beyond the sanitizers: the package is the file's rest; and a package that passes
// the check fails it once a byte of it is changed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/updater/updater.h"
#include "updater_key.h"
#include "updates/staged_update.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

velmo::framework::updater::Updater make_updater() {
  auto updater =
      velmo::framework::updater::UpdaterBuilder(
          {{"https://localhost/download/linux/latest.json"}, fuzz_updater_key(), true, "passive", "0.1.2", {}})
          .build();
  check(updater.has_value());
  return std::move(*updater);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto updater = make_updater();
  const auto staged = velmo::updates::read_staged_update({data, size});
  if (!staged) return 0;
  // The package is everything after the first LF, so it ends where the file ends.
  check(!staged->package.empty() && staged->package.data() + staged->package.size() == data + size);
  const auto update = updater.update_from_manifest(staged->manifest);
  if (!update || !*update) return 0;
  check((*update)->raw_json == staged->manifest);
  if (!updater.verify_package(**update, staged->package)) return 0;
  std::vector<std::uint8_t> changed(staged->package.begin(), staged->package.end());
  changed[changed.size() / 2] ^= 0x01;
  check(!updater.verify_package(**update, changed));
  return 0;
}
