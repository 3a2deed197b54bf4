// The bridge's relay, run at document start in every frame inside a script world that page
// scripts cannot reach. It carries calls from the page to the native handler, stamped with this
// frame's own origin and address and this document's nonce, and hands back replies and channel
// messages. Page and relay share only the DOM, so everything between them is a string on an event.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.__ORVU_HANDLER__;
  const root = document;
  const random = new Uint32Array(4);
  crypto.getRandomValues(random);
  const nonce = Array.from(random, (n) => n.toString(16).padStart(8, "0")).join("");
  const CHANNEL_MARK = "__orvu_channel__:";
  let pulling = false;

  const send = (kind, command, body) =>
    handler.postMessage(JSON.stringify([nonce, location.origin, location.href, kind, command]) + "\n" + body);

  const reply = (id, ok, text) => {
    root.dispatchEvent(new CustomEvent("orvu-bridge:reply", { detail: id + "\n" + (ok ? "1" : "0") + text }));
  };

  const errorText = (error) => (typeof error === "string" ? error : error && error.message !== undefined ? String(error.message) : String(error));

  // One outstanding request per document collects the messages of its channels, in order.
  const pull = () => {
    send("pull", "", "").then(
      (batch) => {
        root.dispatchEvent(new CustomEvent("orvu-bridge:channel", { detail: String(batch) }));
        pull();
      },
      () => { pulling = false; },
    );
  };

  root.addEventListener("orvu-bridge:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const newline = detail.indexOf("\n");
    if (newline < 0) return;
    let head;
    try {
      head = JSON.parse(detail.slice(0, newline));
    } catch (_) {
      return;
    }
    if (!Array.isArray(head) || typeof head[0] !== "number" || typeof head[1] !== "string" || typeof head[2] !== "string") return;
    const [id, kind, command] = head;
    const body = detail.slice(newline + 1);
    if (!pulling && body.indexOf(CHANNEL_MARK) !== -1) {
      pulling = true;
      pull();
    }
    queued.push([id, kind, command, body]);
    if (!flushQueued) {
      flushQueued = true;
      queueMicrotask(flush);
    }
  });

  // Calls made in the same turn of the page's script travel as one message and come back as one
  // answer; a lone call goes on its own.
  let queued = [];
  let flushQueued = false;
  const flush = () => {
    flushQueued = false;
    const entries = queued;
    queued = [];
    if (entries.length === 1) {
      const [id, kind, command, body] = entries[0];
      send(kind, command, body).then(
        (value) => reply(id, true, String(value)),
        (error) => reply(id, false, errorText(error)),
      );
      return;
    }
    const ids = entries.map((entry) => entry[0]);
    send("batch", "", JSON.stringify(entries.map((entry) => [entry[1], entry[2], entry[3]]))).then(
      (answers) => root.dispatchEvent(new CustomEvent("orvu-bridge:replies", { detail: JSON.stringify(ids) + "\n" + String(answers) })),
      (error) => { for (const id of ids) reply(id, false, errorText(error)); },
    );
  };
})();
