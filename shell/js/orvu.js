// The global script interface, run at document start in the page's own world in every frame:
// window.orvu, whose modules call the shell's command keys through the bridge. Every call is
// checked natively like any other; this object grants nothing by itself.
(function (windowLabel) {
  "use strict";
  if (window.orvu) return;

  // ---- core -------------------------------------------------------------------------------
  const CHANNEL_MARK = "__orvu_channel__:";
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  let mockHandler = null;

  document.addEventListener("orvu-bridge:reply", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const newline = detail.indexOf("\n");
    const id = Number(detail.slice(0, newline));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const text = detail.slice(newline + 2);
    if (detail[newline + 1] === "1") {
      let value;
      try {
        value = JSON.parse(text);
      } catch (_) {
        value = text;
      }
      call.resolve(value);
    } else {
      call.reject(text);
    }
  });

  document.addEventListener("orvu-bridge:replies", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const newline = detail.indexOf("\n");
    let ids;
    let answers;
    try {
      ids = JSON.parse(detail.slice(0, newline));
      answers = JSON.parse(detail.slice(newline + 1));
    } catch (_) {
      return;
    }
    for (let i = 0; i < ids.length; i++) {
      const call = pending.get(ids[i]);
      if (!call || !Array.isArray(answers[i])) continue;
      pending.delete(ids[i]);
      if (answers[i][0] === 1) call.resolve(answers[i][1]);
      else call.reject(answers[i][1]);
    }
  });

  document.addEventListener("orvu-bridge:channel", (event) => {
    if (typeof event.detail !== "string") return;
    let batch;
    try {
      batch = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    for (const [id, message] of batch) {
      const channel = channels.get(id);
      if (channel) {
        try {
          channel.onmessage(message);
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    }
  });

  function bytesToBase64(view) {
    const bytes = view instanceof ArrayBuffer ? new Uint8Array(view) : new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    close() {
      channels.delete(this.id);
    }
    toJSON() {
      return CHANNEL_MARK + this.id;
    }
  }

  // Resolves with the command's JSON answer or rejects with its error string.
  function invoke(command, args = {}) {
    if (mockHandler) {
      const handler = mockHandler;
      return new Promise((resolve) => resolve(handler(command, args)));
    }
    return new Promise((resolve, reject) => {
      let kind = "json";
      let body;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        kind = "bytes";
        body = bytesToBase64(args);
      } else {
        try {
          body = JSON.stringify(args === undefined ? {} : args);
        } catch (error) {
          reject(String(error));
          return;
        }
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(
        new CustomEvent("orvu-bridge:call", { detail: JSON.stringify([id, kind, String(command)]) + "\n" + body }),
      );
    });
  }

  const core = Object.freeze({ invoke, Channel, isShell: () => true });
  const key = (service, command) => "plugin:" + service + "|" + command;
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  // Methods named after the commands, each calling its key with `args(extra)`.
  function commandMethods(target, service, names, args) {
    for (const name of names) {
      Object.defineProperty(target, camel(name), {
        value: function (extra) {
          return invoke(key(service, name), args.call(this, extra));
        },
      });
    }
    return target;
  }

  // ---- dpi --------------------------------------------------------------------------------
  class LogicalSize {
    constructor(width, height) { this.type = "Logical"; this.width = width; this.height = height; }
    toPhysical(scale) { return new PhysicalSize(this.width * scale, this.height * scale); }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = "Physical"; this.width = width; this.height = height; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = "Logical"; this.x = x; this.y = y; }
    toPhysical(scale) { return new PhysicalPosition(this.x * scale, this.y * scale); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = "Physical"; this.x = x; this.y = y; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }
  const dpi = Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

  // ---- event ------------------------------------------------------------------------------
  async function listen(eventName, handler, options = {}) {
    const channel = new Channel((message) => handler(message));
    let id;
    try {
      id = await invoke(key("event", "listen"), { event: eventName, target: options.target || { kind: "Any" }, handler: channel });
    } catch (error) {
      channel.close();
      throw error;
    }
    return () => {
      channel.close();
      return invoke(key("event", "unlisten"), { event: eventName, eventId: id });
    };
  }
  async function once(eventName, handler, options = {}) {
    let stop = null;
    let done = false;
    stop = await listen(eventName, (message) => {
      if (done) return;
      done = true;
      if (stop) stop();
      handler(message);
    }, options);
    return stop;
  }
  const event = Object.freeze({
    listen,
    once,
    unlisten: (eventName, eventId) => invoke(key("event", "unlisten"), { event: eventName, eventId }),
    emit: (eventName, payload) => invoke(key("event", "emit"), { event: eventName, payload }),
    emitTo: (target, eventName, payload) => invoke(key("event", "emit_to"), { target, event: eventName, payload }),
  });

  // ---- windows and web views --------------------------------------------------------------
  const WINDOW_COMMANDS = [
    "available_monitors", "current_monitor", "cursor_position", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "outer_position", "outer_size", "primary_monitor", "scale_factor",
    "theme", "title", "close", "hide", "show", "set_focus", "start_dragging", "center", "maximize",
    "unmaximize", "minimize", "set_size", "set_position", "set_title", "set_always_on_top",
    "set_fullscreen", "set_decorations", "destroy",
  ];
  class Window {
    constructor(label) { this.label = label; }
    listen(eventName, handler) { return listen(eventName, handler, { target: { kind: "Window", label: this.label } }); }
    emit(eventName, payload) { return event.emit(eventName, payload); }
    toggleMaximize() { return invoke(key("window", "internal_toggle_maximize"), { label: this.label }); }
  }
  commandMethods(Window.prototype, "window", WINDOW_COMMANDS, function (extra) {
    return Object.assign({ label: this.label }, extra && typeof extra === "object" ? extra : {});
  });
  const window_ = Object.freeze({
    Window,
    getCurrentWindow: () => new Window(windowLabel),
    getAllWindows: async () => (await invoke(key("window", "get_all_windows"))).map((label) => new Window(label)),
    availableMonitors: () => invoke(key("window", "available_monitors"), { label: windowLabel }),
    currentMonitor: () => invoke(key("window", "current_monitor"), { label: windowLabel }),
    primaryMonitor: () => invoke(key("window", "primary_monitor"), { label: windowLabel }),
    cursorPosition: () => invoke(key("window", "cursor_position")),
    monitorFromPoint: (x, y) => invoke(key("window", "monitor_from_point"), { label: windowLabel, x, y }),
  });

  class Webview {
    constructor(label) { this.label = label; this.window = new Window(label); }
    position() { return invoke(key("webview", "webview_position"), { label: this.label }); }
    size() { return invoke(key("webview", "webview_size"), { label: this.label }); }
    setZoom(value) { return invoke(key("webview", "set_webview_zoom"), { label: this.label, value }); }
    toggleDevtools() { return invoke(key("webview", "internal_toggle_devtools"), { label: this.label }); }
  }
  const webview = Object.freeze({
    Webview,
    getCurrentWebview: () => new Webview(windowLabel),
    getAllWebviews: async () => (await invoke(key("webview", "get_all_webviews"))).map((w) => new Webview(w.label)),
  });
  class WebviewWindow extends Window {
    constructor(label) { super(label); this.webview = new Webview(label); }
    setZoom(value) { return this.webview.setZoom(value); }
  }
  const webviewWindow = Object.freeze({
    WebviewWindow,
    getCurrentWebviewWindow: () => new WebviewWindow(windowLabel),
    getAllWebviewWindows: async () => (await invoke(key("window", "get_all_windows"))).map((label) => new WebviewWindow(label)),
  });

  // ---- the remaining core modules ---------------------------------------------------------
  const app = Object.freeze({
    getName: () => invoke(key("app", "name")),
    getVersion: () => invoke(key("app", "version")),
    getIdentifier: () => invoke(key("app", "identifier")),
    getBundleType: () => invoke(key("app", "bundle_type")),
    getShellVersion: () => invoke(key("app", "shell_version")),
    registerListener: (eventName, handler) => invoke(key("app", "register_listener"), { event: eventName, handler: new Channel(handler) }),
    removeListener: (id) => invoke(key("app", "remove_listener"), { id }),
  });

  // A handle argument: an object holding one (an Image, a Menu, ...) or the number itself.
  const handleOf = (value) => (value !== null && typeof value === "object" && "rid" in value ? value.rid : value);

  class Image {
    constructor(rid) { this.rid = rid; }
    static async new(rgba, width, height) { return new Image(await invoke(key("image", "new"), { rgba: Array.from(rgba), width, height })); }
    // Typed arrays and buffers travel as the call's raw bytes.
    static async fromBytes(bytes) {
      const args = bytes instanceof ArrayBuffer || ArrayBuffer.isView(bytes) ? bytes : { bytes: Array.from(bytes) };
      return new Image(await invoke(key("image", "from_bytes"), args));
    }
    static async fromPath(path) { return new Image(await invoke(key("image", "from_path"), { path })); }
    rgba() { return invoke(key("image", "rgba"), { rid: this.rid }); }
    size() { return invoke(key("image", "size"), { rid: this.rid }); }
    close() { return invoke(key("resources", "close"), { rid: this.rid }); }
  }
  const image = Object.freeze({ Image });

  // Menus and their items are handles in the shell. An item's `action` hears the item's id each
  // time the user chooses it, wherever the menu is shown; a check item has toggled by then.
  // Options: id, text, enabled, accelerator, checked (CheckMenuItem), icon (IconMenuItem, an
  // Image), item (PredefinedMenuItem: "Separator", "Copy", ... or { About: null }), items (Menu,
  // Submenu: items made before or options of new ones) and action.
  // Options as the shell takes them: each action becomes a Channel of its own.
  function menuOptions(options) {
    const out = Object.assign({}, options);
    delete out.action;
    if (typeof options.action === "function") {
      const action = options.action;
      out.handler = new Channel((id) => action(id));
    }
    if (out.icon !== undefined) out.icon = handleOf(out.icon);
    if (Array.isArray(out.items)) out.items = out.items.map(menuEntry);
    return out;
  }
  const menuEntry = (item) => (item instanceof MenuHandle ? [item.rid, item.kind] : menuOptions(item));
  const menuEntries = (items) => (Array.isArray(items) ? items : [items]).map(menuEntry);
  const menuKinds = {};
  // [rid, kind, id] as the shell answers it, as an object of that kind.
  const menuObject = (answer) => (answer ? new menuKinds[answer[1]](answer[0], answer[2], answer[1]) : null);
  async function newMenuObject(kind, options = {}) {
    const [rid, id] = await invoke(key("menu", "new"), { kind, options: menuOptions(options) });
    return new menuKinds[kind](rid, id, kind);
  }

  class MenuHandle {
    constructor(rid, id, kind) { this.rid = rid; this.id = id; this.kind = kind; }
    call(command, args) { return invoke(key("menu", command), Object.assign({ rid: this.rid, kind: this.kind }, args)); }
    close() { return invoke(key("resources", "close"), { rid: this.rid }); }
  }
  const entriesMethods = {
    append(items) { return this.call("append", { items: menuEntries(items) }); },
    prepend(items) { return this.call("prepend", { items: menuEntries(items) }); },
    insert(items, position) { return this.call("insert", { items: menuEntries(items), position }); },
    remove(item) { return this.call("remove", { item: [item.rid, item.kind] }); },
    async removeAt(position) { return menuObject(await this.call("remove_at", { position })); },
    async items() { return (await this.call("items")).map(menuObject); },
    async get(id) { return menuObject(await this.call("get", { id })); },
    // At the pointer, or at a LogicalPosition / PhysicalPosition ({x, y} is logical) of the window
    // (its label or a Window; the calling one by default).
    popup(at, window) {
      return this.call("popup", { at: at || null, window: window ? window.label || window : null });
    },
  };
  const textMethods = {
    text() { return this.call("text"); },
    setText(text) { return this.call("set_text", { text }); },
  };
  const enabledMethods = {
    isEnabled() { return this.call("is_enabled"); },
    setEnabled(enabled) { return this.call("set_enabled", { enabled }); },
  };

  class Menu extends MenuHandle {
    static new(options) { return newMenuObject("Menu", options); }
    // The shell's default menu bar, as a menu of this page.
    static async default() {
      const [rid, id] = await invoke(key("menu", "create_default"));
      return new Menu(rid, id, "Menu");
    }
    // In place of the program's menu bar until the page goes away; answer null.
    setAsAppMenu() { return this.call("set_as_app_menu"); }
    setAsWindowMenu(window) { return this.call("set_as_window_menu", { window: window ? window.label || window : null }); }
  }
  class Submenu extends MenuHandle {
    static new(options) { return newMenuObject("Submenu", options); }
    setAsWindowsMenuForNSApp() { return this.call("set_as_windows_menu_for_nsapp"); }
    setAsHelpMenuForNSApp() { return this.call("set_as_help_menu_for_nsapp"); }
  }
  class MenuItem extends MenuHandle {
    static new(options) { return newMenuObject("MenuItem", options); }
    setAccelerator(accelerator) { return this.call("set_accelerator", { accelerator: accelerator || null }); }
  }
  class CheckMenuItem extends MenuItem {
    static new(options) { return newMenuObject("Check", options); }
    isChecked() { return this.call("is_checked"); }
    setChecked(checked) { return this.call("set_checked", { checked }); }
  }
  class IconMenuItem extends MenuItem {
    static new(options) { return newMenuObject("Icon", options); }
    setIcon(icon) { return this.call("set_icon", { icon: icon ? handleOf(icon) : null }); }
  }
  class PredefinedMenuItem extends MenuHandle {
    static new(options) { return newMenuObject("Predefined", options); }
  }
  Object.assign(Menu.prototype, entriesMethods);
  Object.assign(Submenu.prototype, entriesMethods, textMethods, enabledMethods);
  Object.assign(MenuItem.prototype, textMethods, enabledMethods);
  Object.assign(PredefinedMenuItem.prototype, textMethods, enabledMethods);
  Object.assign(menuKinds, { Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem });

  const menu = Object.freeze(commandMethods({ Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem }, "menu", [
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_window_menu",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
  ], (args) => args || {}));

  // resolveDirectory takes a folder's name: "home", "config", "data", "localData", "cache",
  // "appConfig", "appData", "appLocalData", "appCache", "appLog", "desktop", "document",
  // "download", "picture", "audio", "video", "template", "public", "font", "temp", "runtime",
  // "resource" (also as BaseDirectory.AppData and so on). On Linux the application's folders are
  // $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME followed by the identifier, its logs
  // $XDG_STATE_HOME/<identifier>/logs; the user's folders come from user-dirs.dirs. The optional
  // path must stay inside the folder. Every path given must be a non-empty string. extname
  // answers the extension without its dot, "" when there is none; basename's ext may be given
  // with or without the dot.
  const BaseDirectory = Object.freeze(Object.fromEntries([
    "home", "config", "data", "localData", "cache", "appConfig", "appData", "appLocalData",
    "appCache", "appLog", "desktop", "document", "download", "picture", "audio", "video",
    "template", "public", "font", "temp", "runtime", "resource",
  ].map((name) => [name[0].toUpperCase() + name.slice(1), name])));
  const path = Object.freeze({
    BaseDirectory,
    sep: () => "/",
    delimiter: () => ":",
    join: (...paths) => invoke(key("path", "join"), { paths }),
    normalize: (p) => invoke(key("path", "normalize"), { path: p }),
    resolve: (...paths) => invoke(key("path", "resolve"), { paths }),
    basename: (p, ext) => invoke(key("path", "basename"), { path: p, ext }),
    dirname: (p) => invoke(key("path", "dirname"), { path: p }),
    extname: (p) => invoke(key("path", "extname"), { path: p }),
    isAbsolute: (p) => invoke(key("path", "is_absolute"), { path: p }),
    resolveDirectory: (directory, p) => invoke(key("path", "resolve_directory"), { directory, path: p }),
  });

  // A tray item of the application. Items a page makes go when it closes them or goes away; one
  // found by id is only referred to.
  class TrayIcon {
    constructor(rid, id) { this.rid = rid; this.id = id; }
    // options: id, icon (Image), menu (Menu), title, tooltip, iconAsTemplate, menuOnLeftClick, and
    // action, which hears the icon's events ({type, id, button, buttonState}).
    static async new(options = {}) {
      const args = { options: {
        id: options.id, icon: handleOf(options.icon), menu: handleOf(options.menu), title: options.title,
        tooltip: options.tooltip, iconAsTemplate: options.iconAsTemplate, menuOnLeftClick: options.menuOnLeftClick,
      } };
      const channel = options.action ? new Channel(options.action) : null;
      if (channel) args.handler = channel;
      try {
        const { rid, id } = await invoke(key("tray", "new"), args);
        return new TrayIcon(rid, id);
      } catch (error) {
        if (channel) channel.close();
        throw error;
      }
    }
    static async getById(id) {
      const rid = await invoke(key("tray", "get_by_id"), { id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) { return invoke(key("tray", "remove_by_id"), { id }); }
    setIcon(icon) { return invoke(key("tray", "set_icon"), { rid: this.rid, icon: handleOf(icon) }); }
    setMenu(menu) { return invoke(key("tray", "set_menu"), { rid: this.rid, menu: handleOf(menu) }); }
    setTitle(title) { return invoke(key("tray", "set_title"), { rid: this.rid, title }); }
    setTooltip(tooltip) { return invoke(key("tray", "set_tooltip"), { rid: this.rid, tooltip }); }
    setVisible(visible) { return invoke(key("tray", "set_visible"), { rid: this.rid, visible }); }
    setIconAsTemplate(asTemplate) { return invoke(key("tray", "set_icon_as_template"), { rid: this.rid, asTemplate }); }
    setShowMenuOnLeftClick(onLeft) { return invoke(key("tray", "set_show_menu_on_left_click"), { rid: this.rid, onLeft }); }
    setMenuOnLeftClick(onLeft) { return this.setShowMenuOnLeftClick(onLeft); }
    setTempDirPath(path) { return invoke(key("tray", "set_temp_dir_path"), { rid: this.rid, path }); }
    close() { return invoke(key("resources", "close"), { rid: this.rid }); }
  }
  const tray = Object.freeze({ TrayIcon });

  // ---- services -----------------------------------------------------------------------------
  // Options given as a string are the title; the message argument always wins over options.
  const dialogArgs = (message, options) =>
    Object.assign({}, typeof options === "string" ? { title: options } : options, { message });
  const dialog = Object.freeze({
    // Resolve to true for the yes (ok) button, false for the other or a closed dialog.
    ask: (message, options) => invoke(key("dialog", "ask"), dialogArgs(message, options)),
    confirm: (message, options) => invoke(key("dialog", "confirm"), dialogArgs(message, options)),
    // Resolves to the button's label.
    message: (message, options) => invoke(key("dialog", "message"), dialogArgs(message, options)),
    // Resolve to a path, a list of paths with `multiple`, or null when cancelled.
    open: (options) => invoke(key("dialog", "open"), { options: options || {} }),
    save: (options) => invoke(key("dialog", "save"), { options: options || {} }),
  });

  // The handler hears { shortcut: the text as registered, id: a number for the combination,
  // state: "Pressed" | "Released" }. A combination held by the application, another page or
  // another program is refused; a page's shortcuts are released when it goes away.
  const globalShortcut = Object.freeze({
    register: (shortcuts, handler) => invoke(key("global-shortcut", "register"), {
      shortcuts: Array.isArray(shortcuts) ? shortcuts : [shortcuts], handler: new Channel(handler),
    }),
    unregister: (shortcuts) => invoke(key("global-shortcut", "unregister"), { shortcuts: Array.isArray(shortcuts) ? shortcuts : [shortcuts] }),
    isRegistered: (shortcut) => invoke(key("global-shortcut", "is_registered"), { shortcut }),
  });

  // Notifications answer with the page's id of each one shown; a listener's Channel gets
  // { id, actionId, actionTypeId? } for "actionPerformed" and { id, reason } for "closed".
  const notificationOptions = (options) => ({ options: typeof options === "string" ? { title: options } : options });
  const notificationIds = (list) => ({ notifications: (list || []).map((n) => (typeof n === "object" && n !== null ? n.id : n)) });
  const notificationListener = async (event, callback) => {
    const handler = new Channel(callback);
    await invoke(key("notification", "register_listener"), { event, handler });
    return { unregister: () => handler.close() };
  };
  const notification = Object.freeze({
    sendNotification: (options) => invoke(key("notification", "notify"), notificationOptions(options)),
    show: (options) => invoke(key("notification", "show"), notificationOptions(options)),
    batch: (notifications) => invoke(key("notification", "batch"), { notifications }),
    isPermissionGranted: () => invoke(key("notification", "is_permission_granted")),
    requestPermission: () => invoke(key("notification", "request_permission")),
    permissionState: () => invoke(key("notification", "permission_state")),
    checkPermissions: () => invoke(key("notification", "check_permissions")),
    registerActionTypes: (types) => invoke(key("notification", "register_action_types"), { types }),
    registerListener: notificationListener,
    onAction: (callback) => notificationListener("actionPerformed", callback),
    onClosed: (callback) => notificationListener("closed", callback),
    pending: () => invoke(key("notification", "get_pending")),
    getPending: () => invoke(key("notification", "get_pending")),
    cancel: (ids) => invoke(key("notification", "cancel"), notificationIds(ids)),
    active: () => invoke(key("notification", "get_active")),
    getActive: () => invoke(key("notification", "get_active")),
    removeActive: (notifications) => invoke(key("notification", "remove_active"), notificationIds(notifications)),
    removeAllActive: async () => invoke(key("notification", "remove_active"),
      notificationIds(await invoke(key("notification", "get_active")))),
    createChannel: (channel) => invoke(key("notification", "create_channel"), channel || {}),
    removeChannel: (id) => invoke(key("notification", "delete_channel"), { id }),
    deleteChannel: (id) => invoke(key("notification", "delete_channel"), { id }),
    channels: () => invoke(key("notification", "list_channels")),
    listChannels: () => invoke(key("notification", "list_channels")),
  });

  const opener = Object.freeze({
    openUrl: (url, openWith) => invoke(key("opener", "open_url"), { url, with: openWith }),
    revealItemInDir: (p) => invoke(key("opener", "reveal_item_in_dir"), { path: p }),
  });

  const process = Object.freeze({
    exit: (code = 0) => invoke(key("process", "exit"), { code }),
    relaunch: () => invoke(key("process", "restart")),
  });

  class Update {
    constructor(metadata) { Object.assign(this, metadata); }
    // The downloaded package stays in the shell; install() names it by the handle download() got.
    async download(onEvent) {
      this.bytesRid = await invoke(key("updater", "download"), { rid: this.rid, onEvent: new Channel(onEvent) });
    }
    install() { return invoke(key("updater", "install"), { updateRid: this.rid, bytesRid: this.bytesRid }); }
    downloadAndInstall(onEvent) { return invoke(key("updater", "download_and_install"), { rid: this.rid, onEvent: new Channel(onEvent) }); }
  }
  const updater = Object.freeze({
    Update,
    check: async (options = {}) => {
      const metadata = await invoke(key("updater", "check"), options);
      return metadata ? new Update(metadata) : null;
    },
  });

  const StateFlags = Object.freeze({ SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63 });
  const windowState = Object.freeze({
    StateFlags,
    filename: () => invoke(key("window-state", "filename")),
    saveWindowState: (flags = StateFlags.ALL) => invoke(key("window-state", "save_window_state"), { flags }),
    restoreState: (label, flags = StateFlags.ALL) => invoke(key("window-state", "restore_state"), { label, flags }),
    restoreStateCurrent: (flags = StateFlags.ALL) => invoke(key("window-state", "restore_state"), { label: windowLabel, flags }),
  });

  // ---- mocks: answer calls in the page itself, for testing pages outside the shell ------------
  const mocks = Object.freeze({
    mockIPC: (handler) => { mockHandler = handler; },
    clearMocks: () => { mockHandler = null; },
    mockWindows: (current) => { windowLabel = current; },
  });

  Object.defineProperty(window, "orvu", {
    value: Object.freeze({
      app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, window: window_,
      dialog, globalShortcut, notification, opener, process, updater, windowState,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
