// Shared by the bridge's test pages: run calls, collect their outcomes, report them to the server.
"use strict";

async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error: typeof error === "string" ? error : String(error && error.message !== undefined ? error.message : error) };
  }
}

function call(command, args) {
  if (!window.orvu) return Promise.reject("no orvu object");
  return window.orvu.core.invoke(command, args);
}

function report(name, findings) {
  return fetch(`/__report?name=${encodeURIComponent(name)}`, { method: "POST", body: JSON.stringify(findings) });
}
