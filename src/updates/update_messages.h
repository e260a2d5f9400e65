// The update messages: one message-box routine with a fixed caption and style, and the
// texts of every box and diagnostic line of the updates subsystem.
#pragma once

#include <string>
#include <string_view>

#include "framework/message_box.h"

namespace velmo::updates {

inline constexpr std::string_view kUpdateCaption = "Velmo updates";

inline constexpr std::string_view kUpdatesOffMessage = "In-app updates aren't enabled in this build of Velmo.";
inline constexpr std::string_view kQuitAndReopenMessage =
    "Quit and reopen Velmo when you're ready to install the update.";
inline constexpr std::string_view kLatestVersionMessage = "You're using the latest version of Velmo.";
inline constexpr std::string_view kCheckFailedMessage =
    "Velmo couldn't check for or download the update. Try again later.";
inline constexpr std::string_view kInstallFailedMessage =
    "The downloaded update couldn't be installed. Velmo will open as usual. Check for updates to try again.";

// The notification shown as the program ends to let a staged update's installer run, with
// the "Velmo updates" caption as its summary.
inline constexpr std::string_view kInstallingMessage =
    "Velmo is installing the update and will open again when it's done.";

// "Velmo ", the offered version, " is available. Download it now?"
[[nodiscard]] std::string update_offer_message(std::string_view version);

inline constexpr std::string_view kCheckDiagnosticPrefix = "Velmo update check: ";
inline constexpr std::string_view kStagedDiagnosticPrefix = "Velmo staged update: ";

// Writes `prefix`, `error` and a line break to standard error as one line; a missing
// stream is not an error.
void write_diagnostic_line(std::string_view prefix, std::string_view error);

enum class UpdateMessageKind { notice, question };

// The message-box service the updates subsystem shows its boxes through.
class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;
  virtual framework::MessageBoxAnswer show(std::string_view caption, std::string_view text,
                                           framework::MessageBoxButtons buttons) = 0;
};

// Shows `text` captioned "Velmo updates" with the information icon: a notice with OK, a
// question with Yes and No (No the default). Blocks until the box is closed.
framework::MessageBoxAnswer show_update_message(MessageBoxPort& boxes, std::string_view text, UpdateMessageKind kind);

}  // namespace velmo::updates
