#include <algorithm>

#include "support/files.h"
#include "updates/staged_update.h"

namespace velmo::updates {

namespace {

enum class ReadOutcome { read, absent, failed };

struct StagedFile {
  ReadOutcome outcome = ReadOutcome::failed;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// The staged file is read only when it is a plain file no larger than a staged update can
// be: a link is not followed, and a pipe or device at the path is refused without waiting.
StagedFile read_staged_file(const std::filesystem::path& path) {
  StagedFile file;
  auto bytes = files::read_regular_file(path, kMostStagedUpdateBytes);
  if (bytes) {
    file.outcome = ReadOutcome::read;
    file.bytes = std::move(*bytes);
  } else if (bytes.error().kind == files::FileErrorKind::not_found) {
    file.outcome = ReadOutcome::absent;
  } else {
    file.error = "failed to read the staged update: " + bytes.error().text;
  }
  return file;
}

void report(const UpdatesApp& app, std::string_view error) {
  write_diagnostic_line(kStagedDiagnosticPrefix, error);
  if (app.message_box) show_update_message(*app.message_box, kInstallFailedMessage, UpdateMessageKind::notice);
}

// Installs the staged release; an error, or nothing when the release is no longer newer.
Expected<void, std::string> install_staged_contents(const UpdatesApp& app, const std::filesystem::path& path,
                                                    const StagedUpdateContents& staged) {
  auto settings = app.updater;
  settings.installer_dir = path.parent_path();
  auto updater = framework::updater::UpdaterBuilder(std::move(settings)).build();
  if (!updater) return Unexpected(std::move(updater).error());

  auto update = updater->update_from_manifest(staged.manifest);
  if (!update) return Unexpected(std::move(update).error());
  if (!*update) return {};  // no longer newer than the running program: discarded silently

  // Run once the installer has started, just before the process ends: the user learns why
  // the program goes away, and the installer opens the new version when it is done.
  return updater->install(**update, staged.package, Job([&] {
    if (app.announce_install) app.announce_install(kUpdateCaption, kInstallingMessage);
    if (app.exit_cleanup) app.exit_cleanup();
  }));
}

}  // namespace

Expected<StagedUpdateContents, std::string> read_staged_update(std::span<const std::uint8_t> file) {
  const auto separator = std::find(file.begin(), file.end(), std::uint8_t{'\n'});
  if (separator == file.end()) return Unexpected(std::string("Missing staged update manifest"));
  if (separator + 1 == file.end()) return Unexpected(std::string("Missing staged update package"));
  // One JSON value, with nothing but white space after it. The JSON parser takes a NUL byte
  // for the end of the text, which would leave what follows it unread; JSON holds none.
  auto manifest = std::find(file.begin(), separator, std::uint8_t{0}) == separator
                      ? nlohmann::json::parse(file.begin(), separator, nullptr, false)
                      : nlohmann::json(nlohmann::json::value_t::discarded);
  if (manifest.is_discarded()) return Unexpected(std::string("the staged update manifest is not JSON"));
  return StagedUpdateContents{std::move(manifest),
                              file.subspan(static_cast<std::size_t>(separator - file.begin()) + 1)};
}

void install_staged_update(const UpdatesApp& app) {
  if (!updates_enabled(app)) return;  // a staged file, if any, is left alone

  const auto path = staged_update_path(app);
  if (!path) return report(app, path.error());
  // The installer an earlier start wrote has done its work by now.
  framework::updater::remove_written_installers(path->parent_path(), app.updater.installer_file_prefix);

  auto file = read_staged_file(*path);
  if (file.outcome == ReadOutcome::absent) return;
  if (file.outcome == ReadOutcome::failed) return report(app, file.error);

  // Deleted before it is looked at, so a broken or refused update is tried only once.
  if (auto deleted = files::delete_file(*path); !deleted) {
    return report(app, "failed to delete the staged update: " + deleted.error().text);
  }
  auto staged = read_staged_update(file.bytes);
  if (!staged) return report(app, staged.error());
  if (auto installed = install_staged_contents(app, *path, *staged); !installed) report(app, installed.error());
}

}  // namespace velmo::updates
