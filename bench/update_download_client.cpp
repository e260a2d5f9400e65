// One update as the update check does it, without the questions: check the endpoint,
// download the package into the staging file while verifying it, stage it. Prints the time of download + verify + stage
// and the peak resident memory of the process.
//   update_download_client ENDPOINT PUBKEY STAGED_PATH
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "framework/updater/updater.h"
#include "updates/staged_update.h"
#include "velmo/build_settings.h"

namespace {

// The "VmHWM" line of /proc/self/status: the peak resident set size, in kB.
long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "update_download_client: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmo::framework::updater;
  if (argc != 4) return fail("usage: update_download_client ENDPOINT PUBKEY STAGED_PATH");
  // The bench's server presents the build's development certificate.
  auto updater = UpdaterBuilder({{argv[1]},
                                 argv[2],
                                 true,
                                 "passive",
                                 "0.1.2",
                                 {},
                                 "Velmo",
                                 "velmo-installer-",
                                 std::string(velmo::build_settings::dev_trusted_cert_pem),
                                 "localhost"})
                     .request_timeout(std::chrono::seconds(15))
                     .http_client_hook([](HttpRequestOptions& options) {
                       options.protocols = {"https"};
                       options.redirect_protocols = {"https"};
                     })
                     .build();
  if (!updater) return fail(updater.error());
  auto checked = updater->check();
  if (!checked) return fail(checked.error());
  if (!*checked) return fail("no update offered");
  auto& update = **checked;
  update.download_timeout = std::chrono::seconds(120);
  const long before_kb = peak_resident_kb();

  // As the update check does it: the package streams into the staging file while it is
  // hashed, and the file is flushed and renamed into place once the signature holds.
  const auto start = std::chrono::steady_clock::now();
  auto staging = velmo::updates::StagedUpdateWriter::begin(argv[3], update.raw_json);
  if (!staging) return fail(staging.error());
  std::size_t package_bytes = 0;
  auto downloaded = updater->download_to(update, [&](std::span<const std::uint8_t> piece) {
    package_bytes += piece.size();
    return staging->write_package(piece);
  });
  if (!downloaded) return fail(downloaded.error());
  const auto downloaded_at = std::chrono::steady_clock::now();
  if (auto staged = staging->commit(); !staged) return fail(staged.error());
  const auto end = std::chrono::steady_clock::now();
  const auto seconds = [](auto duration) { return std::chrono::duration<double>(duration).count(); };
  std::printf(
      "seconds %.3f\ndownload_verify_seconds %.3f\nstage_seconds %.3f\npeak_kb_before %ld\npeak_kb %ld\n"
      "package_bytes %zu\n",
      seconds(end - start), seconds(downloaded_at - start), seconds(end - downloaded_at), before_kb, peak_resident_kb(),
      package_bytes);
  return 0;
}
