"use strict";
// The demo device app: every native ability of the shell, used the way a device app would.

// Script errors, rejected promises nobody handled and policy violations go to the demo
// server, which prints them; run.sh and the end-to-end check look for them there.
const problems = [];
const reportProblem = (text) => {
  problems.push(text);
  fetch("/demo/report", {method: "POST", body: text.replace(/\s+/g, " ")}).catch(() => {});
};
window.addEventListener("error", (event) => {
  reportProblem(`error: ${event.message} (${event.filename}:${event.lineno})`);
});
window.addEventListener("unhandledrejection", (event) => {
  reportProblem(`unhandled rejection: ${String(event.reason)}`);
});
document.addEventListener("securitypolicyviolation", (event) => {
  reportProblem(`policy violation: ${event.violatedDirective} blocked ${event.blockedURI}`);
});

const api = window.velmoDesktop;  // undefined outside the shell
const $ = (id) => document.getElementById(id);

const show = (output, kind, text) => {
  output.className = kind;
  output.textContent = text;
};
const errorText = (error) => (typeof error === "string" ? error : String(error));

// --- What the shell announced -------------------------------------------------------------

const announced = {
  api: typeof api === "object" && api !== null,
  signIn: window.__VELMO_DESKTOP_SIGN_IN__ === true,
  share: window.__VELMO_DESKTOP_SHARE__ === true,
};
for (const [name, present] of Object.entries(announced)) {
  const item = $(`flag-${name}`);
  item.classList.add(present ? "present" : "absent");
  item.title = present ? "announced by the shell" : "not announced";
}

// --- Drawing -------------------------------------------------------------------------------

// The page draws only when something changed: a sound chunk arrived, hearing started or
// ended, the window was resized or the colour scheme changed. Each of these asks for one
// animation frame (several in one frame are drawn once); nothing asks again by itself, so a
// page at rest costs no frames and no CPU.
let drawPending = false;
const requestDraw = () => {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawHearing();
  });
};

// Resolves once the page has produced the frame after the next one, i.e. after whatever
// changed before the call has been painted.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

// --- Hearing the call -----------------------------------------------------------------------

const hearing = {
  channel: null,
  sampleRate: 0,
  chunks: 0,
  lastAt: null,  // when the last chunk arrived (a Date)
  level: 0,     // smoothed RMS, 0..1
  peak: 0,      // held peak, 0..1
  peakAt: 0,
  columns: [],  // [min, max] pairs, newest last, each a slice of a chunk
  drawnChunks: 0,  // hearing.chunks when the view was last drawn
  quietTimer: 0,
};
// No chunk for this long while hearing runs (an output that delivers nothing): the meter
// falls to silence once, instead of decaying frame by frame.
const QUIET_AFTER_MS = 250;
const COLUMNS_PER_CHUNK = 4;
const MAX_COLUMNS = 800;  // 4 s of sound

const setHearingBadge = (text, kind) => {
  const badge = $("hearing-badge");
  badge.textContent = text;
  badge.className = `badge ${kind}`;
};

const onSound = (data) => {
  const samples = new Int16Array(data);  // mono, signed 16-bit little-endian
  let sumSquares = 0;
  let peak = 0;
  const slice = Math.max(1, Math.ceil(samples.length / COLUMNS_PER_CHUNK));
  for (let start = 0; start < samples.length; start += slice) {
    let low = 0;
    let high = 0;
    for (let i = start; i < Math.min(start + slice, samples.length); i++) {
      const value = samples[i] / 32768;
      sumSquares += value * value;
      low = Math.min(low, value);
      high = Math.max(high, value);
    }
    peak = Math.max(peak, -low, high);
    hearing.columns.push([low, high]);
  }
  if (hearing.columns.length > MAX_COLUMNS) hearing.columns.splice(0, hearing.columns.length - MAX_COLUMNS);
  const rms = Math.sqrt(sumSquares / Math.max(1, samples.length));
  hearing.level = Math.max(rms, hearing.level * 0.8 + rms * 0.2);
  const now = performance.now();
  if (peak >= hearing.peak || now - hearing.peakAt > 1500) {
    hearing.peak = peak;
    hearing.peakAt = now;
  }
  hearing.chunks += 1;
  hearing.lastAt = new Date();
  if (hearing.chunks === 1) $("chunk-size").textContent = `${data.byteLength} bytes`;
  clearTimeout(hearing.quietTimer);
  hearing.quietTimer = setTimeout(fallSilent, QUIET_AFTER_MS);
  requestDraw();
};

const fallSilent = () => {
  clearTimeout(hearing.quietTimer);
  hearing.level = 0;
  hearing.peak = 0;
  requestDraw();
};

const startHearing = async () => {
  const output = $("hearing-output");
  const channel = new api.Channel();
  channel.onmessage = onSound;
  channel.onclose = () => {
    if (hearing.channel !== channel) return;
    hearing.channel = null;
    fallSilent();
    setHearingBadge("stopped", "");
    show(output, "idle", `Hearing ended after ${hearing.chunks} chunks.`);
  };
  show(output, "pending", "Starting…");
  try {
    const sampleRate = await api.invoke("call_sound_start", {onSound: channel});
    hearing.channel = channel;
    hearing.sampleRate = sampleRate;
    hearing.chunks = 0;
    hearing.lastAt = null;
    requestDraw();
    $("rate").textContent = `${sampleRate} Hz`;
    $("chunk-size").textContent = `${Math.max(Math.floor(sampleRate * 20 / 1000), 1) * 2} bytes`;
    setHearingBadge("hearing", "on");
    show(output, "resolved", `call_sound_start resolved with ${sampleRate}: hearing the default output.`);
  } catch (error) {
    setHearingBadge("stopped", "");
    if (error === "call_sound_unavailable") {
      show(output, "rejected", "call_sound_unavailable: there is nothing to hear from. The shell found no " +
        "default output device, or no sound server, or the output's format is not 16-bit or float.");
    } else {
      show(output, "rejected", `call_sound_start rejected: ${errorText(error)}`);
    }
  }
};

const stopHearing = async () => {
  try {
    await api.invoke("call_sound_stop");
    // The channel's onclose follows once the last chunk has been delivered.
  } catch (error) {
    show($("hearing-output"), "rejected", `call_sound_stop rejected: ${errorText(error)}`);
  }
};

const playTone = async () => {
  const output = $("hearing-output");
  try {
    const response = await fetch("/demo/tone", {method: "POST"});
    const answer = await response.json();
    if (!response.ok) {
      show(output, "rejected", `The demo server could not play the tone: ${answer.error}`);
    } else if (!hearing.channel) {
      show(output, "idle", `The demo server plays a ${answer.seconds} s tone; start hearing to see it.`);
    }
  } catch (error) {
    show(output, "rejected", `The demo server did not answer: ${errorText(error)}`);
  }
};

const colours = () => {
  const style = getComputedStyle(document.documentElement);
  return {wave: style.getPropertyValue("--accent").trim(), line: style.getPropertyValue("--line").trim()};
};

const decibels = (value) => (value > 0 ? 20 * Math.log10(value) : -Infinity);
const meterFraction = (value) => Math.min(1, Math.max(0, (decibels(value) + 60) / 60));

const clockTime = (date) => {
  const two = (value) => String(value).padStart(2, "0");
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.` +
    String(date.getMilliseconds()).padStart(3, "0");
};

// Draws the meter, the counters and the waveform as they are now; called from requestDraw.
const drawHearing = () => {
  hearing.drawnChunks = hearing.chunks;
  $("meter-fill").style.clipPath = `inset(0 ${(100 - meterFraction(hearing.level) * 100).toFixed(1)}% 0 0)`;
  $("meter-peak").style.left = `${(meterFraction(hearing.peak) * 100).toFixed(1)}%`;
  $("meter-peak").style.visibility = meterFraction(hearing.peak) > 0 ? "visible" : "hidden";
  const db = decibels(hearing.level);
  $("meter-value").textContent = db > -60 ? `${db.toFixed(1)} dBFS` : "–∞ dBFS";
  $("chunks").textContent = String(hearing.chunks);
  $("since").textContent = hearing.lastAt ? clockTime(hearing.lastAt) : "–";

  const canvas = $("waveform");
  const scale = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * scale);
  const height = Math.round(canvas.clientHeight * scale);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext("2d");
  const {wave, line} = colours();
  context.clearRect(0, 0, width, height);
  context.fillStyle = line;
  context.fillRect(0, Math.floor(height / 2), width, Math.max(1, Math.round(scale)));
  // The newest column at the right edge: one band from the highs to the lows, scrolling left
  // as chunks arrive (the stream has no samples while nothing plays).
  const shown = hearing.columns;
  if (shown.length > 1) {
    const step = width / (MAX_COLUMNS - 1);
    const x = (i) => width - (shown.length - 1 - i) * step;
    const y = (value) => (0.5 - value * 0.46) * height;
    context.beginPath();
    context.moveTo(x(0), y(shown[0][1]));
    for (let i = 1; i < shown.length; i++) context.lineTo(x(i), y(shown[i][1]));
    for (let i = shown.length - 1; i >= 0; i--) context.lineTo(x(i), y(shown[i][0]) + scale);
    context.closePath();
    context.fillStyle = wave;
    context.fill();
  }
};

// --- Browser sign-in ------------------------------------------------------------------------

// The two identity providers' authorization endpoints that the shell accepts.
const PROVIDERS = {
  google: {name: "Google", endpoint: "https://accounts.google.com/o/oauth2/v2/auth", scope: "openid email profile"},
  microsoft: {
    name: "Microsoft", endpoint: "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
    scope: "openid email profile",
  },
};
const DEMO_CLIENT_ID = "velmo-demo-client";

// RFC 4648 base64url without padding.
const base64url = (bytes) => btoa(String.fromCharCode(...bytes))
  .replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
// 32 random bytes: the 43 characters of letters, digits, "-" and "_" that the shell expects.
const randomToken = () => base64url(crypto.getRandomValues(new Uint8Array(32)));

let pendingState = null;

const authorizationAddress = async (provider) => {
  const state = randomToken();
  // PKCE (RFC 7636): the device app keeps the verifier to redeem the code later.
  const verifier = randomToken();
  const challenge = base64url(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier))));
  const address = new URL(provider.endpoint);
  address.search = new URLSearchParams({
    client_id: DEMO_CLIENT_ID,
    response_type: "code",
    scope: provider.scope,
    redirect_uri: `${location.origin}/`,  // the device-app address, exactly
    state,
    code_challenge: challenge,
    code_challenge_method: "S256",
  }).toString();
  return {address: address.href, state};
};

const SIGN_IN_ERRORS = {
  invalid_sign_in_url: "the shell refused the authorization address.",
  sign_in_unavailable: "the shell could not listen on the loopback address or open the browser.",
  sign_in_ended: "cancelled, replaced by a newer sign-in, or no answer within five minutes.",
};

const signIn = async (provider) => {
  const output = $("sign-in-output");
  const {address, state} = await authorizationAddress(provider);
  pendingState = state;
  const shown = $("authorization-address");
  shown.hidden = false;
  shown.replaceChildren(document.createElement("code"));
  shown.firstChild.textContent = address;
  show(output, "pending", `Waiting for ${provider.name} in your browser…`);
  try {
    const query = await api.invoke("desktop_sign_in", {authorizationUrl: address});
    if (pendingState !== state) return;
    const answer = new URLSearchParams(query);
    const matches = answer.get("state") === state ? "state matches" : "STATE DIFFERS";
    if (answer.has("code")) {
      show(output, "resolved", `Signed in (${matches}): code = ${answer.get("code")}\n${query}`);
    } else {
      show(output, "rejected", `The provider answered ${answer.get("error")} (${matches})\n${query}`);
    }
  } catch (error) {
    if (pendingState !== state) return;
    const explanation = SIGN_IN_ERRORS[error];
    show(output, "rejected", explanation ? `${error}: ${explanation}` : `desktop_sign_in rejected: ${errorText(error)}`);
  }
};

const cancelSignIn = async () => {
  try {
    await api.invoke("desktop_cancel_sign_in");
  } catch (error) {
    show($("sign-in-output"), "rejected", `desktop_cancel_sign_in rejected: ${errorText(error)}`);
  }
};

// --- Share meeting notes --------------------------------------------------------------------

const share = async () => {
  const output = $("share-output");
  show(output, "pending", "The share sheet is open…");
  try {
    const value = await api.invoke("share_meeting_notes", {
      title: $("share-title-field").value, text: $("share-text").value,
    });
    show(output, "resolved", `share_meeting_notes resolved with ${JSON.stringify(value)}: the sheet was shown.`);
  } catch (error) {
    show(output, "rejected", error === "notes_share_unavailable"
      ? "notes_share_unavailable: a blank or too long title or text, or no share sheet for this window."
      : `share_meeting_notes rejected: ${errorText(error)}`);
  }
};

// --- This page ------------------------------------------------------------------------------

const describePage = () => {
  $("page-address").textContent = location.href;
  const query = $("page-query");
  const pairs = [...new URLSearchParams(location.search)];
  if (pairs.length === 0) {
    query.textContent = "none (opened without a deep link)";
  } else {
    query.replaceChildren(...pairs.map(([name, value]) => {
      const code = document.createElement("code");
      code.textContent = `${name} = ${value}`;
      return code;
    }));
  }
  $("deep-link-command").textContent = `velmo-desktop 'velmo-desktop://join?session=${crypto.randomUUID()}'`;
};

// --- Wiring ---------------------------------------------------------------------------------

const buttons = {
  "hearing-start": startHearing,
  "hearing-stop": stopHearing,
  "tone": playTone,
  "sign-in-google": () => signIn(PROVIDERS.google),
  "sign-in-microsoft": () => signIn(PROVIDERS.microsoft),
  "sign-in-cancel": cancelSignIn,
  "share": share,
};
const needsShell = new Set(["hearing-start", "hearing-stop", "sign-in-google", "sign-in-microsoft",
  "sign-in-cancel", "share"]);

for (const [id, action] of Object.entries(buttons)) {
  const button = $(id);
  if (!announced.api && needsShell.has(id)) {
    button.disabled = true;
    button.title = "only inside the Velmo desktop shell";
    continue;
  }
  button.addEventListener("click", () => { action(); });
}
if (!announced.api) {
  for (const output of document.querySelectorAll("output")) show(output, "idle", "Not inside the shell.");
}

// The screenshot script's tour: the demo server names steps, the page clicks through them.
const waitFor = async (test, milliseconds) => {
  const deadline = performance.now() + milliseconds;
  while (!test() && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
  return test();
};
const TOUR_STEPS = {
  "hearing": async () => {
    $("hearing-start").click();
    await waitFor(() => hearing.channel !== null || $("hearing-output").className === "rejected", 5000);
    $("tone").click();
    await waitFor(() => hearing.chunks >= 60, 5000);
    // Every chunk that arrived has been drawn once the next frame has been painted.
    const chunks = hearing.chunks;
    await painted();
    return `chunks=${chunks} drawn=${hearing.drawnChunks >= chunks ? "all" : hearing.drawnChunks}`;
  },
  "stop": async () => {
    $("hearing-stop").click();
    await waitFor(() => hearing.channel === null, 5000);
    return `hearing=${hearing.channel === null ? "stopped" : "running"}`;
  },
  // Counts the animation frames the page asks for during 3 s in which nothing happens.
  "rest": async () => {
    await painted();
    let frames = 0;
    const request = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => {
      frames += 1;
      return request.call(window, callback);
    };
    await new Promise((resolve) => setTimeout(resolve, 3000));
    window.requestAnimationFrame = request;
    return `frames-at-rest=${frames}`;
  },
  "sign-in": async () => {
    $("sign-in-google").click();
    const output = $("sign-in-output");
    await waitFor(() => output.className !== "pending" && output.className !== "idle", 20000);
    return `sign-in=${output.className}`;
  },
  "share": async () => {
    $("share").click();
    const output = $("share-output");
    await waitFor(() => output.className !== "pending", 10000);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    return `share=${output.className}`;
  },
};
const runTour = async () => {
  let steps = [];
  try {
    steps = (await (await fetch("/demo/tour")).json()).steps || [];
  } catch (error) {
    return;
  }
  if (steps.length === 0) return;
  const seen = [];
  for (const step of steps) {
    if (TOUR_STEPS[step]) seen.push(await TOUR_STEPS[step]());
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  await painted();
  seen.push(`problems=${problems.length}`, `query=${location.search || "-"}`);
  fetch("/demo/tour-done", {method: "POST", body: seen.join(" ")});
};

// The demo server prints the page's size once it has been painted at that size (after the
// load and after each resize); run.sh takes its screenshot after that.
const reportPainted = async () => {
  await painted();
  fetch("/demo/painted", {method: "POST", body: `${innerWidth}x${innerHeight}`}).catch(() => {});
};

describePage();
requestDraw();
window.addEventListener("resize", () => {
  requestDraw();
  reportPainted();
});
// The waveform's colours come from the colour scheme.
matchMedia("(prefers-color-scheme: dark)").addEventListener("change", requestDraw);
window.addEventListener("load", () => {
  fetch("/demo/loaded", {method: "POST", body: location.href});
  reportPainted();
  runTour();
}, {once: true});
