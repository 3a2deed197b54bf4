// A page the test drives from outside: it fetches steps from its server, runs each through the
// bridge (or the DOM) and reports the outcome under the step's id. Its name comes from ?name=,
// "app" by default, so the main window's page is "app".
"use strict";

const pageName = new URLSearchParams(location.search).get("name") || "app";

const steps = {
  // One call through window.orvu.
  invoke: async (step) => {
    const args = step.args;
    if (step.huge) args[step.huge.key] = step.huge.kind === "array" ? new Array(step.huge.size).fill(7) : "x".repeat(step.huge.size);
    const result = await outcome(call(step.cmd, args));
    if (!step.summary) return result;
    const text = result.ok ? JSON.stringify(result.value) : result.error;
    return { ok: result.ok, head: text.slice(0, 200), tail: text.slice(-60), length: text.length };
  },
  // Many calls at once, each reporting whether its own answer came back to it.
  invokeMany: async (step) => {
    const calls = [];
    for (let i = 0; i < step.count; i++) {
      const tag = `${pageName}-${i}`;
      calls.push(outcome(call("set_mini_pinned", { pinned: tag })).then((r) => !r.ok && r.error.includes(`"${tag}"`)));
    }
    const results = await Promise.all(calls);
    return { count: results.length, matched: results.filter(Boolean).length };
  },
  // Every key in the list, and how each was answered.
  invokeAll: async (step) => {
    const answers = {};
    for (const key of step.keys) answers[key] = await outcome(call(key, step.args || {}));
    return answers;
  },
  // A call handed to the relay as raw text, bypassing invoke's serialisation.
  raw: (step) => new Promise((resolve) => {
    const id = 1e9 + Math.floor(Math.random() * 1e9);
    const onReply = (event) => {
      if (!event.detail.startsWith(id + "\n")) return;
      document.removeEventListener("orvu-bridge:reply", onReply);
      const text = event.detail.slice(String(id).length + 2);
      resolve(event.detail[String(id).length + 1] === "1" ? { ok: true, value: text } : { ok: false, error: text });
    };
    document.addEventListener("orvu-bridge:reply", onReply);
    const body = step.body !== undefined ? step.body : "[".repeat(step.depth) + "]".repeat(step.depth);
    document.dispatchEvent(new CustomEvent("orvu-bridge:call", { detail: JSON.stringify([id, "json", step.cmd]) + "\n" + body }));
  }),
  // Listens for an event and reports every message under the step's id.
  listen: async (step) => {
    await orvu.event.listen(step.event, (message) => report(pageName, { id: step.id, event: message }));
    return { listening: true };
  },
  // A link clicked the way a user would, with the given attributes and modifier keys.
  click: (step) => {
    const link = document.getElementById("link");
    link.href = step.href;
    link.target = step.target || "";
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: step.button || 0, ctrlKey: !!step.ctrl, metaKey: !!step.meta });
    // Runs after the shell's listener: notes what it decided, then keeps the page where it is.
    let cancelled = null;
    window.addEventListener("click", (e) => { cancelled = e.defaultPrevented; e.preventDefault(); }, { once: true });
    link.dispatchEvent(event);
    return { cancelled };
  },
  frame: (step) => new Promise((resolve) => {
    const frame = document.createElement("iframe");
    frame.src = step.src;
    frame.onload = () => resolve({ loaded: true });
    document.body.append(frame);
  }),
  navigate: (step) => {
    setTimeout(() => { location.href = step.url; }, 50);
    return { navigating: true };
  },
  state: () => ({ hasOrvu: typeof window.orvu, origin: location.origin }),
  // The step's `source` run as the body of an async function of (orvu, emit): what it returns is
  // the result, and each emit(value) is reported as an event of the step, then and later.
  pageScript: (step) => {
    const emit = (value) => report(pageName, { id: step.id, event: value });
    return new Function("orvu", "emit", `return (async () => {\n${step.source}\n})();`)(window.orvu, emit);
  },
  // window.orvu[module][fn](...args) without waiting for it, so that later steps still run while
  // it is pending (a dialog on screen): reports at once, and the call's outcome as an event.
  orvuCall: (step) => {
    outcome(Promise.resolve().then(() => window.orvu[step.module][step.fn](...(step.args || []))))
      .then((result) => report(pageName, { id: step.id, event: result }));
    return { started: true };
  },

  // ---- tray items through window.orvu.tray and window.orvu.image ----
  // A tray item whose icon is made from `rgba` (width x height), kept under its id for trayCall;
  // its icon events are reported under this step's id.
  trayIcon: async (step) => {
    const icon = await orvu.image.Image.new(step.rgba, step.width, step.height);
    const action = (event) => report(pageName, { id: step.id, event });
    const item = await orvu.tray.TrayIcon.new(Object.assign({}, step.options, { icon, action }));
    (window.trayIcons ||= {})[item.id] = item;
    return { rid: item.rid, id: item.id, iconRid: icon.rid, size: await icon.size() };
  },
  // A method of a kept item, or of TrayIcon itself without `tray`; an item it answers is kept
  // under `keep`.
  trayCall: async (step) => {
    const kept = (window.trayIcons ||= {});
    const target = step.tray ? kept[step.tray] : orvu.tray.TrayIcon;
    const result = await outcome(target[step.method](...(step.args || [])));
    if (result.ok && result.value instanceof orvu.tray.TrayIcon) {
      kept[step.keep] = result.value;
      result.value = { rid: result.value.rid, id: result.value.id };
    }
    return result;
  },

  // ---- listeners through window.orvu ----
  // window.orvu[module][fn](...args, callback), the callback reporting each value it gets as an
  // event of the step (listeners such as notification.onAction); the result is the call's outcome.
  orvuListen: (step) => outcome(window.orvu[step.module][step.fn](...(step.args || []),
    (value) => report(pageName, { id: step.id, event: value }))),
};

async function runSteps() {
  for (;;) {
    let step = null;
    try {
      const response = await fetch(`/__next?name=${pageName}`, { cache: "no-store" });
      if (response.status === 200) step = await response.json();
    } catch (_) {
      await new Promise((r) => setTimeout(r, 200));
      continue;
    }
    if (!step) continue;
    let result;
    try {
      result = await steps[step.op](step);
    } catch (error) {
      result = { thrown: String(error) };
    }
    await report(pageName, { id: step.id, result });
  }
}

window.addEventListener("load", () => {
  fetch(`/__loaded?page=${pageName}`, { cache: "no-store" });
  runSteps();
});
