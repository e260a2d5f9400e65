#include "framework/ipc/javascript_api.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/access_check.h"
#include "framework/command.h"
#include "framework/ipc/call_texts.h"

namespace velmo::framework::ipc {

// A call is `POST <scheme>://localhost/invoke/<command>` with the arguments as JSON text;
// the answer is the result as JSON text, status 200 for success and 400 for an error.
// Posting plain text with no extra header keeps the request "simple" in the Fetch
// Standard's sense, so no preflight is needed.
//
// A channel is read, once a call that carried the channel has been answered, one request
// at a time, by `POST <scheme>://localhost/stream/<id>`, whose body stays open and carries
// the messages as they are sent (read with response.body.getReader()), or, where the
// webview does not hand bodies over as they arrive (the backend says so, and then the
// streaming read is never tried), by `POST .../channel/<id>`, answered
// with what is queued. Both bodies are a sequence of records: a kind byte (0 message,
// 1 end), a 32-bit little-endian length, the bytes. Messages are handed to onmessage as
// ArrayBuffers in order; onclose follows the end. A call that carries a channel already
// being read makes the reader check an end it then gets with one more read, since that
// call may have opened the channel again after the end was sent.
namespace {

constexpr std::string_view kSchemeMarker = "@COMMAND_SCHEME@";
constexpr std::string_view kGlobalMarker = "@GLOBAL_NAME@";
constexpr std::string_view kCallersMarker = "@CALLERS@";
constexpr std::string_view kCommandsMarker = "@KNOWN_COMMANDS@";
constexpr std::string_view kGroupsMarker = "@COMMAND_GROUPS@";
constexpr std::string_view kRefusedMarker = "@REFUSED_WORDS@";
constexpr std::string_view kNotFoundMarker = "@NOT_FOUND_WORDS@";
constexpr std::string_view kStreamsMarker = "@BODIES_STREAM@";

// The script with its markers, from javascript_api.js.
constexpr std::string_view kScriptTemplate =
#include "velmo/javascript_api_text.inc"
    ;

struct Substitution {
  std::string_view marker;
  std::string value;
};

// The template with every marker replaced by its value, in one pass over the template: the
// names and expressions come from the application and may hold anything, a marker included,
// and a value is never read again.
std::string substitute(std::string_view text, const std::vector<Substitution>& substitutions) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto found = std::find_if(substitutions.begin(), substitutions.end(), [&](const Substitution& substitution) {
      return text.substr(at).starts_with(substitution.marker);
    });
    if (found == substitutions.end()) {
      out += text[at++];
    } else {
      out += found->value;
      at += found->marker.size();
    }
  }
  return out;
}

// The words a rejection text puts around the command's name, as a JSON pair.
std::string words_around_name(std::string (*text)(std::string_view)) {
  constexpr std::string_view kName = "\x01";
  const std::string whole = text(kName);
  const std::size_t at = whole.find(kName);
  return nlohmann::json::array({whole.substr(0, at), whole.substr(at + kName.size())}).dump();
}

}  // namespace

std::string javascript_api(const ProtocolNames& names, const std::vector<std::string>& caller_expressions) {
  return substitute(kScriptTemplate, {
                                         {kSchemeMarker, names.scheme},
                                         {kGlobalMarker, names.global},
                                         {kCommandsMarker, nlohmann::json(names.commands).dump()},
                                         {kGroupsMarker, nlohmann::json(framework_command_groups()).dump()},
                                         {kRefusedMarker, words_around_name(not_allowed_text)},
                                         {kNotFoundMarker, words_around_name(command_not_found_text)},
                                         {kStreamsMarker, names.bodies_stream ? "true" : "false"},
                                         {kCallersMarker, nlohmann::json(caller_expressions).dump()},
                                     });
}

}  // namespace velmo::framework::ipc
