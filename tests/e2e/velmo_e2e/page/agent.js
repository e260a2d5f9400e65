// The agent of the device-app test page: says hello to the server that served the page,
// then runs the steps the test sends and reports each result. Steps run concurrently, so a
// channel keeps collecting messages while later steps run.
"use strict";
(() => {
  const channels = {};  // name -> {channel, events, closed, waiters}
  // A step whose action leaves the page (a click, a navigation) puts that action under this
  // key of its result; it runs once the server has the report, which the unload would cut off.
  const AFTER_REPORT = Symbol("after report");

  const post = (path, body) => fetch(path, {
    method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(body),
  });

  const hex = (buffer, count) => Array.from(new Uint8Array(buffer, 0, Math.min(count, buffer.byteLength)))
    .map((byte) => byte.toString(16).padStart(2, "0")).join("");

  const describe = (data) => {
    const kind = Object.prototype.toString.call(data).slice(8, -1);
    if (data instanceof ArrayBuffer) return {type: "message", kind, byteLength: data.byteLength, head: hex(data, 8)};
    return {type: "message", kind, text: typeof data === "string" ? data : JSON.stringify(data)};
  };

  const makeChannel = (name) => {
    const record = {events: [], closed: false, waiters: []};
    const channel = new window.velmoDesktop.Channel();
    channel.onmessage = (data) => record.events.push(describe(data));
    channel.onclose = () => {
      record.events.push({type: "close"});
      record.closed = true;
      record.waiters.splice(0).forEach((wake) => wake());
    };
    record.channel = channel;
    channels[name] = record;
    return channel;
  };

  const settle = (promise) => promise.then(
    (value) => ({outcome: "resolved", value: value === undefined ? null : value, type: typeof value}),
    (error) => ({outcome: "rejected", error: error instanceof Error ? String(error) : error, type: typeof error}));

  const state = () => ({
    href: location.href,
    origin: location.origin,
    top: window === window.top,
    inner: [window.innerWidth, window.innerHeight],
    devicePixelRatio: window.devicePixelRatio,
    title: document.title,
    atStart: window.__e2eAtStart,
    api: typeof window.velmoDesktop,
  });

  const steps = {
    // Calls a command; keys listed in step.channels get a new Channel kept under that key.
    invoke: async (step) => {
      if (typeof window.velmoDesktop === "undefined") return {outcome: "no_api"};
      const args = Object.assign({}, step.args);
      for (const key of step.channels || []) args[key] = makeChannel(key);
      const result = await settle(window.velmoDesktop.invoke(step.command, args));
      result.channels = Object.fromEntries((step.channels || []).map((key) => [key, String(args[key])]));
      return result;
    },
    // The events a channel has seen; waits up to waitForCloseMs for its onclose first.
    channel_log: async (step) => {
      const record = channels[step.name];
      if (!record) throw new Error(`no channel named ${step.name}`);
      if (!record.closed && step.waitForCloseMs > 0) {
        await new Promise((wake) => {
          record.waiters.push(wake);
          setTimeout(wake, step.waitForCloseMs);
        });
      }
      return {events: record.events, closed: record.closed};
    },
    state: async () => state(),
    // Adds an iframe and resolves once it has loaded (its own agent says hello separately).
    add_iframe: (step) => new Promise((resolve) => {
      const frame = document.createElement("iframe");
      frame.addEventListener("load", () => resolve({loaded: true}), {once: true});
      frame.src = step.src;
      document.body.appendChild(frame);
    }),
    // Clicks a link as a user would; the navigation, if any, happens after the report.
    click_link: async (step) => {
      const link = document.createElement("a");
      link.href = step.href;
      link.textContent = step.href;
      if (step.target) link.target = step.target;
      document.body.appendChild(link);
      return {clicked: step.href, [AFTER_REPORT]: () => link.click()};
    },
    navigate: async (step) => ({navigating: step.href, [AFTER_REPORT]: () => { location.href = step.href; }}),
    // Runs body once the report has reached the server: for code that may end the page's
    // own requests (a top-frame load, a download), which would lose a later report.
    eval_after_report: async (step) => ({scheduled: true, [AFTER_REPORT]: () => { new Function(step.body)(); }}),
    eval: async (step) => {
      const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
      const value = await new AsyncFunction(step.body)();
      return {value: value === undefined ? null : value};
    },
  };

  const run = async (clientId, step) => {
    let report;
    let after = null;
    try {
      const kind = steps[step.kind];
      if (!kind) throw new Error(`unknown step ${step.kind}`);
      const result = await kind(step);
      after = (result && result[AFTER_REPORT]) || null;
      report = {client: clientId, step: step.id, result};
    } catch (error) {
      report = {client: clientId, step: step.id, exception: String(error && error.stack || error)};
    }
    // Resolves once the server has answered; a report lost on the way is sent again.
    for (let attempt = 1; ; ++attempt) {
      try {
        await post("/__e2e/report", report);
        break;
      } catch (error) {
        if (attempt === 5) return;
        await new Promise((wake) => setTimeout(wake, 200));
      }
    }
    if (after) after();
  };

  const main = async () => {
    document.getElementById("where").textContent = location.href;
    const hello = await (await post("/__e2e/hello", state())).json();
    // The last step taken: the server sends it again until a poll says it has arrived, so a
    // poll whose answer is lost on the way loses no step.
    let seen = 0;
    for (;;) {
      let step = null;
      try {
        const response = await fetch(`/__e2e/steps?client=${hello.client}&seen=${seen}`, {cache: "no-store"});
        if (response.status === 200) step = await response.json();
      } catch (error) {
        await new Promise((wake) => setTimeout(wake, 200));
        continue;
      }
      if (step && step.seq > seen) {
        seen = step.seq;
        run(hello.client, step);
      }
    }
  };

  window.addEventListener("load", () => post("/__e2e/loaded", {href: location.href}), {once: true});
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", main);
  } else {
    main();
  }
})();
