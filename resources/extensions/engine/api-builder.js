// Builds chrome.* / browser.* from the namespace description the engine sends and a transport that
// carries calls to the engine and events back. Runs in an extension page's world or a content-script world.
(bootstrap, transport) => {
  const api = {};
  let lastError;
  const events = new Map();
  const pathOf = (root, dotted) => {
    const parts = dotted.split(".");
    let object = root;
    for (const part of parts.slice(0, -1)) object = object[part] = object[part] || {};
    return [object, parts[parts.length - 1]];
  };
  const makeEvent = () => {
    const listeners = [];
    return {
      listeners,
      addListener(listener) {
        if (typeof listener !== "function") throw new TypeError("Expected an event listener");
        if (!listeners.includes(listener)) listeners.push(listener);
      },
      removeListener(listener) {
        const index = listeners.indexOf(listener);
        if (index >= 0) listeners.splice(index, 1);
      },
      hasListener(listener) { return listeners.includes(listener); },
      hasListeners() { return listeners.length > 0; },
    };
  };
  // Events whose listeners the engine filters (webRequest): each listener registers with its options and
  // hears only the events sent for it.
  const makeFilteredEvent = (name) => {
    const made = makeEvent();
    const ids = new Map();
    made.listenerIds = ids;
    made.addListener = (listener, ...options) => {
      if (typeof listener !== "function") throw new TypeError("Expected an event listener");
      if (ids.has(listener)) return;
      const id = Math.random().toString(36).slice(2) + Date.now().toString(36);
      ids.set(listener, id);
      made.listeners.push(listener);
      transport.call(name + ".addListener", [id, ...options.map((option) => (option === undefined ? null : option))]).catch((error) => {
        made.removeListener(listener);
        console.error(error);
      });
    };
    made.removeListener = (listener) => {
      const id = ids.get(listener);
      if (id === undefined) return;
      ids.delete(listener);
      made.listeners.splice(made.listeners.indexOf(listener), 1);
      transport.call(name + ".removeListener", [id]).catch(() => {});
    };
    return made;
  };
  const withLastError = (error, callback, args) => {
    lastError = error ? { message: error.message || String(error) } : undefined;
    try {
      callback(...args);
    } finally {
      lastError = undefined;
    }
  };
  // Calls that answer null for nothing found, where the transports hand over nothing as undefined.
  const answersNull = new Set(["cookies.get"]);
  const invoke = (name, args) => {
    let callback;
    if (args.length && typeof args[args.length - 1] === "function") callback = args.pop();
    // Functions travel as their source (scripting.executeScript's func).
    let pending = transport.call(name, JSON.parse(JSON.stringify(args, (key, value) =>
      (value === undefined ? null : typeof value === "function" ? String(value) : value))));
    if (answersNull.has(name)) pending = pending.then((value) => (value === undefined ? null : value));
    if (!callback) return pending;
    pending.then((value) => withLastError(undefined, callback, value === undefined ? [] : [value]),
                 (error) => withLastError(error, callback, []));
    return undefined;
  };
  for (const [space, description] of Object.entries(bootstrap.namespaces)) {
    const root = (api[space] = api[space] || {});
    for (const method of description.methods) {
      const [object, key] = pathOf(root, method);
      object[key] = (...args) => invoke(space + "." + method, args);
    }
    for (const event of description.events) {
      const [object, key] = pathOf(root, event);
      const made = description.methods.includes(event + ".addListener") ? makeFilteredEvent(space + "." + event) : makeEvent();
      events.set(space + "." + event, made);
      object[key] = made;
    }
    for (const [key, value] of Object.entries(description.bootstrap || {})) if (!(key in root)) root[key] = value;
  }

  // Messages come from the table the page was given, so getMessage stays synchronous.
  const messages = bootstrap.namespaces.i18n && bootstrap.namespaces.i18n.bootstrap;
  if (messages && messages.messages) {
    const table = messages.messages;
    delete api.i18n.messages;
    api.i18n.getMessage = (name, substitutions) => {
      const template = table[String(name).toLowerCase()];
      if (typeof template !== "string") return "";
      const list = substitutions === undefined ? [] : (Array.isArray(substitutions) ? substitutions : [substitutions]).map(String);
      return template.replace(/\$(\$|[1-9])/g, (whole, which) => (which === "$" ? "$" : list[Number(which) - 1] ?? ""));
    };
    if (typeof messages.uiLanguage === "string") {
      delete api.i18n.uiLanguage;
      api.i18n.getUILanguage = () => messages.uiLanguage;
    }
  }

  // Values every surface knows without asking.
  const runtime = (api.runtime = api.runtime || {});
  runtime.id = bootstrap.id;
  runtime.getURL = (path) => bootstrap.baseURL + String(path).replace(/^\/+/, "");
  runtime.getManifest = () => JSON.parse(JSON.stringify(bootstrap.manifest));
  Object.defineProperty(runtime, "lastError", { get: () => lastError, configurable: true });
  if (api.extension === undefined) api.extension = {};
  api.extension.getURL = runtime.getURL;
  Object.defineProperty(api.extension, "lastError", { get: () => lastError, configurable: true });
  // The browser's own bridge for the compatibility scripts: native messaging to "quenmar-internal", which
  // every extension may use, while runtime.sendNativeMessage exists only with the permission.
  if (bootstrap.namespaces.runtime)
    Object.defineProperty(api, Symbol.for("Quenmar.extensionCompatibility.internalBridge"), {
      value: (message, ...rest) => invoke("runtime.sendNativeMessage", ["quenmar-internal", message, ...rest]),
    });

  // Menu items: create answers with the id at once, as callers expect, and an item's own onclick runs in
  // the document that gave it.
  const eventHooks = new Map();
  let nextMenuItemId = 1;
  for (const space of ["contextMenus", "menus"]) {
    const menus = api[space];
    if (!menus || typeof menus.create !== "function") continue;
    const clicks = new Map();
    const keyOf = (id) => typeof id + ":" + id;
    const send = (name, args, callback) => {
      if (typeof callback === "function") args.push(callback);
      const pending = invoke(space + "." + name, args);
      if (pending) pending.catch((error) => console.error(error));
      return pending;
    };
    const withoutClick = (properties) => {
      const copy = Object.assign({}, properties);
      delete copy.onclick;
      return copy;
    };
    menus.create = (properties, callback) => {
      const given = properties && properties.id !== undefined && properties.id !== null;
      const id = given ? properties.id : nextMenuItemId++;
      if (properties && typeof properties.onclick === "function") clicks.set(keyOf(id), properties.onclick);
      send("create", [withoutClick(properties), given ? null : id], callback);
      return id;
    };
    menus.update = (id, properties, callback) => {
      if (properties && typeof properties.onclick === "function") clicks.set(keyOf(id), properties.onclick);
      return send("update", [id, withoutClick(properties)], callback);
    };
    menus.remove = (id, callback) => {
      clicks.delete(keyOf(id));
      return send("remove", [id], callback);
    };
    menus.removeAll = (callback) => {
      clicks.clear();
      return send("removeAll", [], callback);
    };
    eventHooks.set(space + ".onClicked", (info, tab) => {
      const click = info && clicks.get(keyOf(info.menuItemId));
      if (click) click(info, tab);
    });
  }

  // Ports: both ends are plain objects whose messages travel through the engine.
  const ports = new Map();
  const makePort = (id, name, sender) => {
    const onMessage = makeEvent();
    const onDisconnect = makeEvent();
    const port = {
      name, sender, onMessage, onDisconnect,
      postMessage(message) {
        if (!ports.has(id)) throw new Error("Attempting to use a disconnected port object");
        transport.call("runtime.portPost", [id, message === undefined ? null : message]).catch(() => {});
      },
      disconnect() {
        if (!ports.delete(id)) return;
        transport.call("runtime.portDisconnect", [id]).catch(() => {});
      },
    };
    ports.set(id, port);
    return port;
  };
  if (runtime.connect !== undefined) {
    const open = (call) => (...args) => {
      const id = bootstrap.surfaceToken + ":" + Math.random().toString(36).slice(2) + Date.now().toString(36);
      const info = args.find((arg) => arg && typeof arg === "object") || {};
      const port = makePort(id, call === "runtime.connectNative" ? String(args[0]) : String(info.name || ""), undefined);
      const target = args.filter((arg) => typeof arg === "string" || typeof arg === "number");
      transport.call(call, [id, ...target, info]).catch((error) => {
        if (!ports.delete(id)) return;
        withLastError(error, () => onDisconnectEmit(port), []);
      });
      return port;
    };
    runtime.connect = open("runtime.connect");
    if (runtime.connectNative !== undefined) runtime.connectNative = open("runtime.connectNative");
    if (api.tabs) api.tabs.connect = open("tabs.connect");
  }
  // The transport's own port calls are not part of the API.
  delete runtime.portPost;
  delete runtime.portDisconnect;
  const emit = (event, args) => {
    const results = [];
    for (const listener of [...event.listeners]) {
      try {
        results.push(listener(...args));
      } catch (error) {
        console.error(error);
      }
    }
    return results;
  };
  const onDisconnectEmit = (port) => emit(port.onDisconnect, [port]);

  const respondTo = (responseId, args, event) => {
    let answered = false;
    const sendResponse = (value) => {
      if (answered) return;
      answered = true;
      transport.call("runtime.respond", [responseId, value === undefined ? null : value, false]).catch(() => {});
    };
    let keeps = false;
    for (const result of emit(event, [...args, sendResponse])) {
      if (result === true) keeps = true;
      else if (result && typeof result.then === "function") {
        keeps = true;
        result.then(sendResponse, (error) => sendResponse({ __quenmarError: String(error && error.message || error) }));
      }
    }
    if (!keeps && !answered) transport.call("runtime.respond", [responseId, null, true]).catch(() => {});
  };

  // runtime.getBackgroundPage, answered by the background: the data its globals hold, copied. Plain
  // objects, arrays and values travel; functions, nodes and other host objects stay, and so does whatever
  // loops back or lies too deep.
  const globalsCopy = () => {
    let budget = 200000;
    const ancestors = new Set();
    const copy = (value, depth) => {
      if (value === null || typeof value === "string" || typeof value === "number" || typeof value === "boolean") return value;
      if (typeof value !== "object" || depth > 16 || ancestors.has(value) || --budget < 0) return undefined;
      const prototype = Object.getPrototypeOf(value);
      if (!Array.isArray(value) && prototype !== Object.prototype && prototype !== null) return undefined;
      ancestors.add(value);
      const out = Array.isArray(value) ? [] : {};
      for (const key of Object.keys(value)) {
        let entry;
        try {
          entry = copy(value[key], depth + 1);
        } catch (error) {
          entry = undefined;
        }
        if (entry !== undefined) out[key] = entry;
        else if (Array.isArray(out)) out[key] = null;
      }
      ancestors.delete(value);
      return out;
    };
    const out = {};
    for (const key of Object.keys(globalThis)) {
      if (key === "chrome" || key === "browser") continue;
      try {
        const entry = copy(globalThis[key], 0);
        if (entry !== undefined) out[key] = entry;
      } catch (error) {}
    }
    return out;
  };

  transport.onEvent((message) => {
    if (message.name === "runtime.getBackgroundPage" && message.responseId !== undefined) {
      transport.call("runtime.respond", [message.responseId, globalsCopy(), false]).catch(() => {});
      return;
    }
    if (message.port !== undefined) {
      const port = ports.get(message.port);
      if (message.kind === "open") {
        const event = events.get("runtime.onConnect");
        // Nobody here listens: the opener learns when no receiver took the port.
        if (!event || !event.listeners.length) {
          transport.call("runtime.portDisconnect", [message.port, true]).catch(() => {});
          return;
        }
        emit(event, [makePort(message.port, message.name, message.sender)]);
      } else if (port && message.kind === "message") {
        emit(port.onMessage, [message.message, port]);
      } else if (port && message.kind === "disconnect") {
        ports.delete(message.port);
        withLastError(message.error ? { message: message.error } : undefined, () => onDisconnectEmit(port), []);
      }
      return;
    }
    const hook = eventHooks.get(message.name);
    if (hook) {
      try {
        hook(...message.args);
      } catch (error) {
        console.error(error);
      }
    }
    const event = events.get(message.name);
    if (!event) {
      if (message.responseId !== undefined) transport.call("runtime.respond", [message.responseId, null, true]).catch(() => {});
      return;
    }
    if (Array.isArray(message.listeners) && event.listenerIds) {
      const wanted = new Set(message.listeners);
      emit({ listeners: [...event.listenerIds].filter(([, id]) => wanted.has(id)).map(([listener]) => listener) }, message.args);
      return;
    }
    if (message.responseId !== undefined) respondTo(message.responseId, message.args, event);
    else emit(event, message.args);
  });

  if (globalThis.chrome === undefined || !globalThis.chrome.runtime) globalThis.chrome = api;
  else Object.assign(globalThis.chrome, api);
  if (globalThis.browser === undefined) globalThis.browser = api;
}
