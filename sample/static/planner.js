// The sample planner: a day of tasks worked through one at a time, with breaks.
// It keeps its state in memory only; every page load starts the day afresh.
"use strict";

const planner = {
  tasks: [
    { title: "Write the weekly summary", minutes: 25 },
    { title: "Review pull requests", minutes: 30 },
    { title: "Plan tomorrow", minutes: 15 },
    { title: "Answer email", minutes: 20 },
  ],
  current: 0,
  state: "idle", // "idle", "running", "break"
  startedAt: 0,
  done: new Set(),
};

function $(id) {
  return document.getElementById(id);
}

function currentTask() {
  return planner.tasks[planner.current];
}

function nextTask() {
  for (let i = planner.current + 1; i < planner.tasks.length; i++) {
    if (!planner.done.has(i)) return planner.tasks[i];
  }
  return undefined;
}

function elapsedText() {
  const seconds = Math.floor((Date.now() - planner.startedAt) / 1000);
  const mm = String(Math.floor(seconds / 60)).padStart(2, "0");
  const ss = String(seconds % 60).padStart(2, "0");
  return `${mm}:${ss}`;
}

function render() {
  const task = currentTask();
  const card = $("card");
  card.dataset.state = task ? planner.state : "idle";

  const labels = { idle: "Ready", running: "Working on", break: "On a break" };
  $("status").textContent = task ? labels[planner.state] : "All done";
  $("title").textContent = task ? task.title : "Nothing left for today";
  if ($("elapsed")) {
    $("elapsed").textContent = planner.state === "running" ? elapsedText() : task ? `${task.minutes} min planned` : "";
  }

  $("start").hidden = !task || planner.state === "running";
  $("start").textContent = planner.state === "break" ? "Resume" : "Start";
  $("complete").hidden = !task || planner.state !== "running";
  $("interrupt").hidden = !task || planner.state !== "running";

  const next = nextTask();
  if ($("next")) $("next").textContent = next ? `Next: ${next.title}` : "";

  const list = $("tasks");
  if (list) {
    list.replaceChildren(
      ...planner.tasks.map((t, i) => {
        const li = document.createElement("li");
        if (planner.done.has(i)) li.className = "done";
        else if (i === planner.current) li.className = "current";
        const title = document.createElement("span");
        title.textContent = t.title;
        const minutes = document.createElement("span");
        minutes.className = "minutes";
        minutes.textContent = `${t.minutes} min`;
        li.append(title, minutes);
        return li;
      }),
    );
  }

  const clock = $("clock");
  if (clock) clock.textContent = new Date().toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

function start() {
  planner.state = "running";
  planner.startedAt = Date.now();
  render();
}

function complete() {
  planner.done.add(planner.current);
  const next = planner.tasks.findIndex((_, i) => !planner.done.has(i));
  planner.current = next === -1 ? planner.tasks.length : next;
  planner.state = "idle";
  render();
}

function interrupt() {
  planner.state = "break";
  render();
}

document.addEventListener("DOMContentLoaded", () => {
  $("start").addEventListener("click", start);
  $("complete").addEventListener("click", complete);
  $("interrupt").addEventListener("click", interrupt);
  render();
  setInterval(render, 1000);
});

// Tell the sample server when the page has finished loading, and when its first frame has been
// drawn after that (two animation frames; hidden windows may never draw). Tests and the benchmark
// wait for the first, the run command's screenshot for the second.
function ping(path) {
  fetch(`${path}?page=${encodeURIComponent(document.body.dataset.page)}`, { cache: "no-store" }).catch(() => {});
}

window.addEventListener("load", () => {
  ping("/__loaded");
  requestAnimationFrame(() => requestAnimationFrame(() => ping("/__painted")));
});
