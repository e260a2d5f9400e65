(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "@GLOBAL_NAME@")) return;
  const base = "@COMMAND_SCHEME@://localhost/";
  const post = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const channels = new WeakMap();
  let collecting = null;
  const report = (error) => { setTimeout(() => { throw error; }, 0); };

  // Only a frame on an address some capability covers can be granted a call (and where the
  // webview can, it stops every other frame's requests before they leave the page). Such a
  // frame's calls are answered here as the shell's access check answers them: a command the
  // shell knows is not allowed, any other name is not found.
  const heard = @CALLERS@.some((caller) => new RegExp(caller, "i").test(String(window.location.href)));
  const knownCommands = @KNOWN_COMMANDS@;
  const commandGroups = @COMMAND_GROUPS@;
  const pluginPrefix = "plugin:";
  const known = (name) => {
    if (knownCommands.includes(name)) return true;
    if (!name.startsWith(pluginPrefix)) return false;
    const bar = name.indexOf("|");
    return bar >= 0 && commandGroups.includes(name.slice(pluginPrefix.length, bar));
  };
  const refusal = (name) => {
    const [before, after] = known(name) ? @REFUSED_WORDS@ : @NOT_FOUND_WORDS@;
    return before + name + after;
  };

  const deliver = (channel, message) => {
    try { channel.onmessage(message); } catch (error) { report(error); }
  };
  const finish = (channel, state) => {
    state.listening = false;
    try { channel.onclose(); } catch (error) { report(error); }
  };
  const request = (path, id) =>
    post(base + path + id, { method: "POST", cache: "no-store", credentials: "omit" });

  // One batch read: every message queued so far, or the next ones when none is. Returns
  // whether the end came.
  const readBatch = async (channel, state) => {
    const response = await request("channel/", state.id);
    if (response.status !== 200) throw new Error("the channel cannot be read");
    const bytes = await response.arrayBuffer();
    const view = new DataView(bytes);
    let offset = 0;
    while (offset + 5 <= bytes.byteLength) {
      const kind = view.getUint8(offset);
      const length = view.getUint32(offset + 1, true);
      offset += 5;
      if (kind === 1) return true;
      deliver(channel, bytes.slice(offset, offset + length));
      offset += length;
    }
    return false;
  };

  // What a streaming read returns when the native side does not stream this channel: the
  // channel goes on with batch reads.
  const unstreamed = {};

  // One streaming read: a body that carries the messages as they are sent, until the end
  // or until it has carried its share, when the next read goes on. A record can span the
  // pieces the body arrives in. Returns whether the end came, or `unstreamed`.
  const readStream = async (channel, state) => {
    const response = await request("stream/", state.id);
    if (response.status !== 200 || !response.body || typeof response.body.getReader !== "function") return unstreamed;
    const reader = response.body.getReader();
    let held = [];     // the pieces of a record that is not complete yet, in order
    let heldLength = 0;
    let need = 0;      // that record's whole length, once its head is known
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return false;
      let bytes = value;
      if (heldLength > 0) {
        held.push(value);
        heldLength += value.byteLength;
        if (need === 0 && heldLength >= 5) need = 5 + lengthAt(concat(held, 5), 0);
        if (need === 0 || heldLength < need) continue;
        bytes = concat(held, heldLength);
        held = [];
        heldLength = 0;
        need = 0;
      }
      let offset = 0;
      while (bytes.byteLength - offset >= 5) {
        const kind = bytes[offset];
        const length = lengthAt(bytes, offset);
        if (kind === 1) return true;
        if (bytes.byteLength - offset - 5 < length) {
          need = 5 + length;
          break;
        }
        const start = bytes.byteOffset + offset + 5;
        deliver(channel, bytes.buffer.slice(start, start + length));
        offset += 5 + length;
      }
      if (offset < bytes.byteLength) {
        held = [bytes.subarray(offset)];
        heldLength = bytes.byteLength - offset;
      }
    }
  };
  // The length in the head of the record at `offset` of `bytes`, read without an object.
  const lengthAt = (bytes, offset) =>
    (bytes[offset + 1] | (bytes[offset + 2] << 8) | (bytes[offset + 3] << 16) | (bytes[offset + 4] << 24)) >>> 0;
  // The first `length` bytes of `pieces` in one array.
  const concat = (pieces, length) => {
    const joined = new Uint8Array(length);
    let at = 0;
    for (const piece of pieces) {
      if (at >= length) break;
      const part = piece.subarray(0, length - at);
      joined.set(part, at);
      at += part.byteLength;
    }
    return joined;
  };

  // Streaming reads where the webview hands a response body over as it arrives, batch
  // reads otherwise.
  const streams = () => @BODIES_STREAM@ &&
    typeof ReadableStream === "function" && typeof ReadableStream.prototype.getReader === "function" &&
    typeof Response === "function" && "body" in Response.prototype;

  const listen = async (channel) => {
    const state = channels.get(channel);
    if (state.listening) {
      state.again = true;
      return;
    }
    state.listening = true;
    state.again = false;
    let read = streams() ? readStream : readBatch;
    for (;;) {
      let ended;
      try {
        ended = await read(channel, state);
      } catch (error) {
        state.listening = false;
        return;
      }
      if (ended === unstreamed) {
        read = readBatch;
      } else if (ended && state.again) {
        state.again = false;
      } else if (ended) {
        finish(channel, state);
        return;
      }
    }
  };

  class Channel {
    constructor() {
      const words = new Uint32Array(2);
      crypto.getRandomValues(words);
      channels.set(this, { id: (words[0] & 0x1fffff) * 0x100000000 + words[1], listening: false, again: false });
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
    let name;
    let address;
    collecting = carried;
    try {
      body = stringify(args);
      name = String(command);
      address = base + "invoke/" + encodeURIComponent(name);
    } catch (error) {
      return Promise.reject(error);
    } finally {
      collecting = null;
    }
    if (!heard) return Promise.reject(refusal(name));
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
