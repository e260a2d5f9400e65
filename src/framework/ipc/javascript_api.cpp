#include "framework/ipc/javascript_api.h"

#include <string>

namespace velmo::framework::ipc {

// A call is `POST <scheme>://localhost/invoke/<command>` with the arguments as JSON text;
// the answer is the result as JSON text, status 200 for success and 400 for an error.
// Posting plain text with no extra header keeps the request "simple" in the Fetch
// Standard's sense, so no preflight is needed.
//
// A channel is read by `POST <scheme>://localhost/channel/<id>`, one request at a time,
// once a call that carried the channel has been answered. Each answer is a sequence of
// records: a kind byte (0 message, 1 end), a 32-bit little-endian length, the bytes.
// Messages are handed to onmessage as ArrayBuffers in order; onclose follows the end.
namespace {

constexpr std::string_view kSchemeMarker = "@COMMAND_SCHEME@";
constexpr std::string_view kGlobalMarker = "@GLOBAL_NAME@";

constexpr std::string_view kScriptTemplate = R"js((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "@GLOBAL_NAME@")) return;
  const base = "@COMMAND_SCHEME@://localhost/";
  const post = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const channels = new WeakMap();
  let collecting = null;
  const report = (error) => { setTimeout(() => { throw error; }, 0); };

  const listen = async (channel) => {
    const state = channels.get(channel);
    if (state.listening) return;
    state.listening = true;
    for (;;) {
      let bytes;
      try {
        const response = await post(base + "channel/" + state.id,
                                    { method: "POST", cache: "no-store", credentials: "omit" });
        bytes = await response.arrayBuffer();
      } catch (error) {
        state.listening = false;
        return;
      }
      const view = new DataView(bytes);
      let offset = 0;
      let ended = false;
      while (offset + 5 <= bytes.byteLength) {
        const kind = view.getUint8(offset);
        const length = view.getUint32(offset + 1, true);
        offset += 5;
        if (kind === 1) { ended = true; break; }
        const message = bytes.slice(offset, offset + length);
        offset += length;
        try { channel.onmessage(message); } catch (error) { report(error); }
      }
      if (ended) {
        state.listening = false;
        try { channel.onclose(); } catch (error) { report(error); }
        return;
      }
    }
  };

  class Channel {
    constructor() {
      const words = new Uint32Array(2);
      crypto.getRandomValues(words);
      channels.set(this, { id: (words[0] & 0x1fffff) * 0x100000000 + words[1], listening: false });
      this.onmessage = () => {};
      this.onclose = () => {};
    }
    get id() { return channels.get(this).id; }
    toJSON() {
      if (collecting !== null) collecting.push(this);
      return "__CHANNEL__:" + channels.get(this).id;
    }
    toString() { return "__CHANNEL__:" + channels.get(this).id; }
  }

  const invoke = (command, args = {}) => {
    const carried = [];
    let body;
    let address;
    collecting = carried;
    try {
      body = stringify(args);
      address = base + "invoke/" + encodeURIComponent(String(command));
    } catch (error) {
      return Promise.reject(error);
    } finally {
      collecting = null;
    }
    if (body === undefined) body = "null";
    return post(address, { method: "POST", body, cache: "no-store", credentials: "omit" })
      .then(async (response) => {
        const text = await response.text();
        for (const channel of carried) listen(channel);
        const value = text === "" ? null : parse(text);
        if (response.status === 200) return value;
        throw value;
      });
  };

  Object.defineProperty(window, "@GLOBAL_NAME@", {
    value: Object.freeze({ invoke, Channel }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)js";

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string javascript_api(const ProtocolNames& names) {
  std::string text(kScriptTemplate);
  replace_all(text, kSchemeMarker, names.scheme);
  replace_all(text, kGlobalMarker, names.global);
  return text;
}

}  // namespace velmo::framework::ipc
