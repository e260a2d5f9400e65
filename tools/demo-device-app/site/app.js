"use strict";
(() => {
  const api = window.velmoDesktop;
  document.getElementById("where").textContent = location.href;

  const announced = {api: typeof api !== "undefined", ...window.demoAnnounced};
  for (const [name, present] of Object.entries(announced)) {
    const item = document.getElementById(`ability-${name}`);
    item.classList.add(present ? "present" : "absent");
    item.querySelector(".mark").textContent = present ? "yes" : "no";
  }

  // A fresh 43-character state (32 random bytes, base64url) for the sample sign-in address.
  const state = btoa(String.fromCharCode(...crypto.getRandomValues(new Uint8Array(32))))
    .replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  const sample = new URL("https://accounts.google.com/o/oauth2/v2/auth");
  sample.search = new URLSearchParams({
    client_id: "demo", response_type: "code", scope: "openid email",
    redirect_uri: `${location.origin}/`, state,
  }).toString();
  document.getElementById("authorizationUrl").value = sample.href;

  const stream = document.getElementById("stream");
  const argumentsFor = {
    call_sound_start: () => {
      const channel = new api.Channel();
      let messages = 0;
      let bytes = 0;
      channel.onmessage = (data) => {
        messages += 1;
        bytes += data.byteLength || 0;
        stream.textContent = `${messages} messages, ${bytes} bytes`;
      };
      channel.onclose = () => { stream.textContent += " (ended)"; };
      stream.textContent = "waiting for sound";
      return {onSound: channel};
    },
    call_sound_stop: () => ({}),
    desktop_sign_in: () => ({authorizationUrl: document.getElementById("authorizationUrl").value}),
    desktop_cancel_sign_in: () => ({}),
    share_meeting_notes: () => ({
      title: document.getElementById("title").value, text: document.getElementById("text").value,
    }),
  };

  const show = (output, kind, text) => {
    output.className = kind;
    output.textContent = text;
  };

  for (const card of document.querySelectorAll(".card")) {
    const command = card.dataset.command;
    const button = card.querySelector("button");
    const output = card.querySelector("output");
    if (!api) {
      button.disabled = true;
      show(output, "idle", "not inside the shell");
      continue;
    }
    button.addEventListener("click", async () => {
      show(output, "pending", "waiting…");
      try {
        const value = await api.invoke(command, argumentsFor[command]());
        show(output, "resolved", `resolved: ${JSON.stringify(value)}`);
      } catch (error) {
        show(output, "rejected", `rejected: ${typeof error === "string" ? error : String(error)}`);
      }
    });
  }

  window.addEventListener("load", () => {
    fetch("/demo/loaded", {method: "POST", body: location.href});
  }, {once: true});
})();
