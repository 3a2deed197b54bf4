// The planner inside the desktop companion: reports its state to the tray, takes the tray's
// Complete and Interrupt, announces each finished task as a desktop notification, keeps the mini
// window up while it is pinned, and asks for updates when the menu bar says so. Outside the
// companion (no window.orvu) it does nothing.
"use strict";

(() => {
  const shell = window.orvu;
  if (!shell) return;

  let reported = "";
  let announced = 0;  // tasks done so far that have had their notification

  // Without a notification server the planner just goes on: the page shows the task as done.
  async function announceCompleted() {
    const done = Array.from(planner.done);
    const fresh = done.slice(announced);
    announced = done.length;
    if (fresh.length === 0 || document.body.dataset.page !== "app") return;
    try {
      if (!(await shell.notification.isPermissionGranted())) return;
      for (const index of fresh) {
        await shell.notification.sendNotification({ title: "Task complete", body: planner.tasks[index].title });
      }
    } catch (error) {
      console.warn("notification:", error);
    }
  }

  // The tray mirrors what the page shows: the state word, the running task's title, and the next
  // task (idle) or the task to resume (break) as the extra text.
  function reportState() {
    announceCompleted();
    const task = currentTask();
    const state = task ? planner.state : "idle";
    const next = nextTask();
    const args = { state };
    if (state === "running") args.title = task.title;
    if (state === "idle" && (task || next)) args.extra = (task || next).title;
    if (state === "break" && task) args.extra = task.title;
    const text = JSON.stringify(args);
    if (text === reported) return;
    reported = text;
    shell.core.invoke("update_tray_task", args).catch((error) => console.warn("update_tray_task:", error));
  }

  const actions = {
    complete: () => planner.state === "running" && complete(),
    interrupt: () => planner.state === "running" && interrupt(),
    "check-update": () => checkForUpdate(),
  };

  async function checkForUpdate() {
    const line = document.getElementById("update");
    const say = (text) => { if (line) line.textContent = text; };
    try {
      const update = await shell.updater.check();
      if (!update) return say("You have the latest version.");
      say(`Installing version ${update.version}…`);
      await update.downloadAndInstall(() => {});
      await shell.process.relaunch();
    } catch (error) {
      say(`Update check failed: ${error}`);
    }
  }

  document.addEventListener("DOMContentLoaded", () => {
    // The planner's own buttons change the state; the tray hears of it right after.
    for (const name of ["start", "complete", "interrupt"]) {
      const button = document.getElementById(name);
      if (button) button.addEventListener("click", () => setTimeout(reportState));
    }
    // The main page owns what the tray shows; the mini page reports only what is done in it.
    if (document.body.dataset.page !== "app") return setupPin();
    setInterval(reportState, 1000);
    reportState();
    setupPin();

    shell.event.listen("tray-action", (message) => {
      const action = actions[message.payload];
      if (action) {
        action();
        reportState();
      }
      document.body.dataset.lastTrayAction = message.payload;
    });
  });

  function setupPin() {
    const pin = document.getElementById("pin");
    if (!pin) return;
    pin.addEventListener("change", () => {
      shell.core.invoke("set_mini_pinned", { pinned: pin.checked }).catch((error) => {
        pin.checked = !pin.checked;
        console.warn("set_mini_pinned:", error);
      });
    });
  }
})();
