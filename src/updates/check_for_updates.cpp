#include "updates/check_for_updates.h"

#include <system_error>

#include "updates/download_address.h"
#include "updates/staged_update.h"

namespace velmo::updates {

namespace {

enum class Outcome { staged, nothing_to_do, failed };

struct TaskEnd {
  Outcome outcome;
  std::string error;  // when failed
};

TaskEnd failed(std::string error) { return {Outcome::failed, std::move(error)}; }

enum class Presence { absent, present, unknown };

// Anything at the path, a file or a directory, counts; an entry that cannot be looked at
// because of its parent's permissions is an error.
Presence presence_of(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  // A missing entry, or a missing folder on the way, is "not found" without an error.
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return Presence::absent;
  if (!ec) return Presence::present;
  error = "failed to look for a staged update: " + ec.message();
  return Presence::unknown;
}

// One update check, up to a staged download; `run_update_task` reports how it ended and
// restores the menu entry.
TaskEnd check_and_stage(const UpdatesApp& app, UpdateMenu& menu) {
  auto& boxes = *app.message_box;
  if (!updates_enabled(app)) {
    show_update_message(boxes, kUpdatesOffMessage, UpdateMessageKind::notice);
    return {Outcome::nothing_to_do, {}};
  }

  const auto path = staged_update_path(app);
  if (!path) return failed(path.error());
  std::string error;
  switch (presence_of(*path, error)) {
    case Presence::unknown:
      return failed(std::move(error));
    case Presence::present:
      show_update_message(boxes, kQuitAndReopenMessage, UpdateMessageKind::notice);
      return {Outcome::staged, {}};
    case Presence::absent:
      break;
  }

  menu.item->set_text(std::string(kCheckingForUpdatesLabel));

  auto updater = framework::updater::UpdaterBuilder(app.updater)
                     .request_timeout(app.limits.check)
                     .http_client_hook([](framework::updater::HttpRequestOptions& options) {
                       options.protocols = {"https"};
                       options.redirect_protocols = {"https"};
                     })
                     .build();
  if (!updater) return failed(std::move(updater).error());

  auto checked = updater->check();
  if (!checked) return failed(std::move(checked).error());
  if (!*checked) {
    show_update_message(boxes, kLatestVersionMessage, UpdateMessageKind::notice);
    return {Outcome::nothing_to_do, {}};
  }
  auto& update = **checked;

  const auto download_host =
      app.updater.endpoints.empty() ? std::nullopt : download_host_of(app.updater.endpoints.front());
  if (!download_host || !download_address_allowed(update.download_url, *download_host)) {
    return failed("Unexpected Velmo update URL");
  }

  if (show_update_message(boxes, update_offer_message(update.version), UpdateMessageKind::question) !=
      framework::MessageBoxAnswer::yes) {
    return {Outcome::nothing_to_do, {}};
  }

  menu.item->set_text(std::string(kDownloadingUpdateLabel));

  update.download_timeout = app.limits.download;
  // The package goes straight into the staging file as it arrives; the file takes its place
  // only once the whole package is there and its signature holds.
  auto staging = StagedUpdateWriter::begin(*path, update.raw_json);
  if (!staging) return failed(std::move(staging).error());
  auto downloaded = updater->download_to(
      update, [&staging](std::span<const std::uint8_t> piece) { return staging->write_package(piece); },
      [&download_host](const url::Url& address) { return download_address_allowed(address, *download_host); });
  if (!downloaded) return failed(std::move(downloaded).error());
  if (auto staged = staging->commit(); !staged) return failed(staged.error());

  show_update_message(boxes, kQuitAndReopenMessage, UpdateMessageKind::notice);
  return {Outcome::staged, {}};
}

void run_update_task(const UpdatesApp& app, UpdateMenu& menu) {
  const TaskEnd end = check_and_stage(app, menu);
  if (end.outcome == Outcome::failed) {
    write_diagnostic_line(kCheckDiagnosticPrefix, end.error);
    show_update_message(*app.message_box, kCheckFailedMessage, UpdateMessageKind::notice);
  }
  menu.item->set_text(std::string(end.outcome == Outcome::staged ? kUpdateDownloadedLabel : kCheckForUpdatesLabel));
  menu.busy.store(false);
  // Enabled only after `busy` is clear, so a click on the enabled entry always starts a check.
  menu.item->set_enabled(true);
}

}  // namespace

void check_for_updates(const UpdatesApp& app, UpdateMenu& menu) {
  if (menu.busy.exchange(true)) return;  // a check is running; the click is ignored
  menu.item->set_enabled(false);
  // The task blocks on message boxes and the network, so it runs on the runtime's pool
  // for blocking work and holds no worker of the async tasks while it waits.
  app.runtime->spawn_blocking_detached([app, &menu] { run_update_task(app, menu); });
}

}  // namespace velmo::updates
