const quenmarKeys = {
  ready: Symbol.for("Quenmar.extensionCompatibility.ready"),
  getAllFrames: Symbol.for("Quenmar.extensionCompatibility.getAllFrames"),
  resourceManagement: Symbol.for("Quenmar.extensionCompatibility.resourceManagement"),
  portPatterns: Symbol.for("Quenmar.extensionCompatibility.portPatterns"),
  internalBridge: Symbol.for("Quenmar.extensionCompatibility.internalBridge"),
};
const quenmarReported = new Set();
const quenmarResourceFile = "quenmar-resource-management-v1.js";

function quenmarAdapt(api) {
  quenmarRetained.add(api);
  const send = (command, args, callback) => {
    const message = { api: command, args };
    // The browser's own bridge, there also for extensions that may not use native messaging.
    const bridge = api[quenmarKeys.internalBridge] ?? ((...rest) => api.runtime.sendNativeMessage("quenmar-internal", ...rest));
    if (typeof callback === "function") return bridge(message, callback);
    return bridge(message);
  };
  const warn = (code) => {
    if (quenmarReported.has(code)) return;
    quenmarReported.add(code);
    try {
      Promise.resolve(send("compatibility.warning", [code])).catch((error) => console.warn("Quenmar compatibility:", error));
    } catch (error) {
      console.warn("Quenmar compatibility:", error);
    }
  };
  const missing = (object, name) => object[name] === null || object[name] === undefined;
  const splitCallback = (args) => (args.length && typeof args[args.length - 1] === "function" ? [args.slice(0, -1), args[args.length - 1]] : [args, undefined]);
  const makeEvent = (onAdd) => {
    const listeners = [];
    const event = {
      addListener(listener) {
        if (typeof listener !== "function") throw new TypeError("Expected an event listener");
        if (!listeners.includes(listener)) listeners.push(listener);
        if (onAdd) onAdd(listeners.length);
      },
      removeListener(listener) {
        const index = listeners.indexOf(listener);
        if (index >= 0) listeners.splice(index, 1);
      },
      hasListener(listener) { return listeners.includes(listener); },
      hasListeners() { return listeners.length > 0; },
    };
    const emit = (...args) => {
      for (const listener of [...listeners]) {
        try {
          listener(...args);
        } catch (error) {
          console.error(error);
        }
      }
    };
    quenmarRetained.add(event);
    return { event, emit, listeners };
  };

  // Scripting calls get the resource-management file in front of isolated-world files.
  const scripting = api.scripting;
  if (scripting && !scripting[quenmarKeys.resourceManagement]) {
    Object.defineProperty(scripting, quenmarKeys.resourceManagement, { value: true });
    const isolated = (world) => world === undefined || world === null || world === "ISOLATED";
    const withSupport = (files) => (Array.isArray(files) && files.length && !files.includes(quenmarResourceFile) ? [quenmarResourceFile, ...files] : files);
    if (typeof scripting.executeScript === "function") {
      const original = scripting.executeScript;
      scripting.executeScript = function executeScript(details, ...rest) {
        if (details && typeof details === "object" && isolated(details.world) && Array.isArray(details.files) && details.files.length)
          details = { ...details, files: withSupport(details.files) };
        return Reflect.apply(original, scripting, [details, ...rest]);
      };
      quenmarRetained.add(scripting.executeScript);
    }
    for (const name of ["registerContentScripts", "updateContentScripts"]) {
      if (typeof scripting[name] !== "function") continue;
      const original = scripting[name];
      scripting[name] = function (scripts, ...rest) {
        if (Array.isArray(scripts))
          scripts = scripts.map((script) => (script && typeof script === "object" && isolated(script.world) && Array.isArray(script.js) ? { ...script, js: withSupport(script.js) } : script));
        return Reflect.apply(original, scripting, [scripts, ...rest]);
      };
      quenmarRetained.add(scripting[name]);
    }
    quenmarRetained.add(scripting);
  }

  if (!api.runtime || api[quenmarKeys.ready]) return;
  Object.defineProperty(api, quenmarKeys.ready, { value: true });
  quenmarAdaptI18n(api);
  try {
    for (const name of Object.keys(api)) {
      const namespace = api[name];
      if (!namespace || typeof namespace !== "object") continue;
      quenmarRetained.add(namespace);
      const areas = name === "storage" ? [namespace, namespace.local, namespace.sync, namespace.session, namespace.managed] : [namespace];
      for (const area of areas) {
        if (!area) continue;
        quenmarRetained.add(area);
        for (const member of Object.keys(area)) if (/^on[A-Z]/.test(member) && area[member]) quenmarRetained.add(area[member]);
      }
    }
  } catch (error) {}

  let manifest = {};
  try {
    manifest = api.runtime.getManifest() ?? {};
  } catch (error) {}
  const permissions = new Set(Array.isArray(manifest.permissions) ? manifest.permissions : []);

  if (missing(api.runtime, "OnInstalledReason"))
    api.runtime.OnInstalledReason = { INSTALL: "install", UPDATE: "update", CHROME_UPDATE: "chrome_update", SHARED_MODULE_UPDATE: "shared_module_update" };

  if (missing(api, "management")) api.management = {};
  if (missing(api.management, "getSelf")) api.management.getSelf = (callback) => send("management.getSelf", [], callback);

  if (api.permissions && typeof api.permissions.contains === "function" && !api.permissions[quenmarKeys.portPatterns]) {
    const original = api.permissions.contains;
    const withoutPort = (origin) => {
      const match = /^(\*|https?):\/\/([^/:]+):(\*|\d{1,5})(\/.*)$/.exec(origin);
      if (!match || (match[3] !== "*" && Number(match[3]) > 65535)) return origin;
      return match[1] + "://" + match[2] + match[4];
    };
    api.permissions.contains = function contains(details, ...rest) {
      if (details && Array.isArray(details.origins)) details = { ...details, origins: details.origins.map((origin) => (typeof origin === "string" ? withoutPort(origin) : origin)) };
      return Reflect.apply(original, api.permissions, [details, ...rest]);
    };
    Object.defineProperty(api.permissions, quenmarKeys.portPatterns, { value: true });
    quenmarRetained.add(api.permissions.contains);
  }

  if (permissions.has("storage") && api.storage && missing(api.storage, "managed")) {
    api.storage.managed = {
      onChanged: makeEvent().event,
      get(keys, callback) {
        if (typeof keys === "function") [keys, callback] = [null, keys];
        return send("storage.managed.get", [keys ?? null], callback);
      },
    };
    quenmarRetained.add(api.storage.managed);
  }

  if (permissions.has("privacy")) {
    if (missing(api, "privacy")) api.privacy = {};
    if (missing(api.privacy, "services")) {
      api.privacy.services = {};
      warn("privacySettings");
    }
  }

  if (permissions.has("idle")) {
    // The rule of idle.queryState: one argument, a whole number of seconds, at least 15.
    const checkInterval = (args) => {
      if (args.length !== 1 || !Number.isInteger(args[0]) || args[0] < 15)
        throw new TypeError("idle.setDetectionInterval requires an integer interval of at least 15 seconds.");
    };
    if (missing(api, "idle")) api.idle = {};
    const idle = api.idle;
    if (missing(idle, "IdleState")) idle.IdleState = { ACTIVE: "active", IDLE: "idle", LOCKED: "locked" };
    if (missing(idle, "queryState")) idle.queryState = (seconds, callback) => send("idle.queryState", [seconds], callback);
    if (missing(idle, "getAutoLockDelay"))
      idle.getAutoLockDelay = (callback) => {
        warn("idle");
        if (typeof callback === "function") callback(0);
        return Promise.resolve(0);
      };
    if (missing(idle, "onStateChanged")) {
      let threshold = 60;
      let timer = null;
      let last = null;
      const poll = () => {
        Promise.resolve(send("idle.queryState", [threshold]))
          .then((state) => {
            if (last !== null && state !== last) changed.emit(state);
            last = state;
          })
          .catch((error) => console.warn("Quenmar idle detection:", error));
      };
      const changed = makeEvent(() => {
        warn("idle");
        if (timer === null) {
          poll();
          timer = setInterval(() => {
            if (!changed.listeners.length) {
              clearInterval(timer);
              timer = null;
              last = null;
              return;
            }
            poll();
          }, 15000);
        }
      });
      idle.onStateChanged = changed.event;
      idle.setDetectionInterval = (...args) => {
        checkInterval(args);
        threshold = args[0];
      };
    } else if (typeof idle.setDetectionInterval === "function") {
      // Refused at once, as the call returns nothing to reject.
      const original = idle.setDetectionInterval;
      idle.setDetectionInterval = function setDetectionInterval(...args) {
        checkInterval(args);
        return Reflect.apply(original, idle, args);
      };
      quenmarRetained.add(idle.setDetectionInterval);
    }
    quenmarRetained.add(idle);
  }

  if (permissions.has("notifications")) {
    if (missing(api, "notifications")) api.notifications = {};
    const notifications = api.notifications;
    for (const name of ["onClicked", "onClosed", "onButtonClicked", "onPermissionLevelChanged", "onShowSettings"])
      if (missing(notifications, name)) notifications[name] = makeEvent(() => warn("notificationEvents")).event;
    if (missing(notifications, "create"))
      notifications.create = (...args) => {
        const [values, callback] = splitCallback(args);
        const call = typeof values[0] === "object" && values[0] !== null ? ["", values[0]] : values;
        warn("notifications");
        return send("notifications.create", call, callback);
      };
    for (const name of ["update", "clear", "getAll", "getPermissionLevel"])
      if (missing(notifications, name))
        notifications[name] = (...args) => {
          const [values, callback] = splitCallback(args);
          return send("notifications." + name, values, callback);
        };
    quenmarRetained.add(notifications);
  }

  const rules = api.declarativeNetRequest;
  if (rules) {
    if (typeof rules.updateEnabledRulesets === "function" && typeof rules.getEnabledRulesets === "function") {
      const original = rules.updateEnabledRulesets;
      const declared = new Set(((manifest.declarative_net_request || {}).rule_resources || []).map((resource) => resource && resource.id));
      const failedToApply = "Invalid call to declarativeNetRequest.updateEnabledRulesets(). Failed to apply rules.";
      const delays = [100, 250, 500, 1000, 2000, 4000, 8000];
      let queue = Promise.resolve();
      const wellFormed = (details, rest) =>
        details && typeof details === "object" && !Array.isArray(details) &&
        Object.keys(details).every((key) => key === "enableRulesetIds" || key === "disableRulesetIds") &&
        ["enableRulesetIds", "disableRulesetIds"].every((key) => details[key] === undefined || (Array.isArray(details[key]) && details[key].every((id) => declared.has(id)))) &&
        rest.length <= 1 && (rest.length === 0 || typeof rest[0] === "function" || rest[0] === undefined);
      const apply = async (details) => {
        const current = new Set(await rules.getEnabledRulesets());
        const desired = new Set(current);
        for (const id of details.disableRulesetIds ?? []) desired.delete(id);
        for (const id of details.enableRulesetIds ?? []) desired.add(id);
        const enableRulesetIds = [...desired].filter((id) => !current.has(id));
        const disableRulesetIds = [...current].filter((id) => !desired.has(id));
        if (!enableRulesetIds.length && !disableRulesetIds.length) return;
        for (let attempt = 0; ; ++attempt) {
          try {
            return await Reflect.apply(original, rules, [{ enableRulesetIds, disableRulesetIds }]);
          } catch (error) {
            if (String(error && error.message) !== failedToApply || attempt >= delays.length) throw error;
            await new Promise((resolve) => setTimeout(resolve, delays[attempt]));
          }
        }
      };
      rules.updateEnabledRulesets = function updateEnabledRulesets(details, ...rest) {
        if (!wellFormed(details, rest)) return Reflect.apply(original, rules, [details, ...rest]);
        const result = queue.then(() => apply(details));
        queue = result.catch(() => {});
        const callback = rest[0];
        if (typeof callback !== "function") return result.then(() => undefined);
        result.then(() => callback(), (error) => { console.error(error); callback(); });
      };
      quenmarRetained.add(rules.updateEnabledRulesets);
    }
    if (missing(rules, "getAvailableStaticRuleCount"))
      rules.getAvailableStaticRuleCount = (callback) => {
        warn("staticRuleCapacity");
        if (typeof callback === "function") callback(30000);
        return Promise.resolve(30000);
      };
  }

  if (api.webRequest && missing(api.webRequest, "ResourceType")) {
    const types = {};
    for (const type of ["main_frame", "sub_frame", "stylesheet", "script", "image", "font", "object", "xmlhttprequest", "ping", "csp_report", "media", "websocket", "other"])
      types[type.toUpperCase()] = type;
    api.webRequest.ResourceType = types;
  }
  if (api.scripting && missing(api.scripting, "ExecutionWorld")) api.scripting.ExecutionWorld = { ISOLATED: "ISOLATED", MAIN: "MAIN" };

  const navigation = api.webNavigation;
  if (navigation) {
    for (const [name, code] of [["onCreatedNavigationTarget", "popupNavigation"], ["onReferenceFragmentUpdated", "navigationEvents"], ["onTabReplaced", "navigationEvents"]])
      if (missing(navigation, name)) navigation[name] = makeEvent(() => warn(code)).event;
    const blankFrame = (frame) => {
      if (frame && frame.url === "") {
        warn("frameDocumentURL");
        return { ...frame, url: "about:blank" };
      }
      return frame;
    };
    if (typeof navigation.getFrame === "function" && !navigation.getFrame[quenmarKeys.getAllFrames]) {
      const original = navigation.getFrame;
      navigation.getFrame = function getFrame(details, callback) {
        const result = Promise.resolve(Reflect.apply(original, navigation, [details])).then(blankFrame);
        if (typeof callback !== "function") return result;
        result.then((frame) => callback(frame), () => callback(null));
      };
      Object.defineProperty(navigation.getFrame, quenmarKeys.getAllFrames, { value: true });
      quenmarRetained.add(navigation.getFrame);
    }
    if (typeof navigation.getAllFrames === "function" && !navigation.getAllFrames[quenmarKeys.getAllFrames]) {
      const original = navigation.getAllFrames;
      navigation.getAllFrames = function getAllFrames(details, callback) {
        const result = Promise.resolve()
          .then(() => Reflect.apply(original, navigation, [details]))
          .then((frames) => (Array.isArray(frames) ? frames.map(blankFrame) : frames))
          .catch((error) => {
            if (String(error && error.message) === "Invalid call to webNavigation.getAllFrames(). Main frame not found.") return [];
            throw error;
          });
        if (typeof callback !== "function") return result;
        result.then((frames) => setTimeout(() => callback(frames)), () => setTimeout(() => callback(null)));
      };
      Object.defineProperty(navigation.getAllFrames, quenmarKeys.getAllFrames, { value: true });
      quenmarRetained.add(navigation.getAllFrames);
    }
    if (missing(navigation, "onHistoryStateUpdated")) quenmarEmulateHistoryEvents(api, navigation, makeEvent, warn);
  }
}

function quenmarCompileUrlFilters(filters) {
  if (filters === undefined) return null;
  if (!filters || typeof filters !== "object") throw new TypeError("Expected a webNavigation URL filter");
  const list = filters.url;
  if (list === undefined) return null;
  if (!Array.isArray(list)) throw new TypeError("Expected an array URL filter");
  const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return list.map((filter) => {
    if (!filter || typeof filter !== "object" || Array.isArray(filter)) throw new TypeError("Expected a URL filter");
    const tests = [];
    for (const [key, value] of Object.entries(filter)) {
      if (key === "schemes" || key === "ports") continue;
      if (typeof value !== "string") throw new TypeError("Expected a string URL filter");
      const part = key.startsWith("host") ? "hostname" : key.startsWith("path") ? "pathname" : key.startsWith("query") ? "search" : "href";
      const read = (url) => (part === "search" ? url.search.replace(/^\?/, "") : part === "href" ? url.href.replace(/#.*$/, "") : url[part]);
      const kind = key.replace(/^(host|path|query|url)/, "");
      if (key === "urlMatches") {
        const pattern = new RegExp(value);
        tests.push((url) => pattern.test(url.href.replace(/#.*$/, "")));
      } else if (key === "originAndPathMatches") {
        const pattern = new RegExp(value);
        tests.push((url) => pattern.test(url.origin + url.pathname));
      } else if (["Contains", "Equals", "Prefix", "Suffix"].includes(kind) && key !== kind) {
        const matchers = {
          Contains: (text) => text.includes(value),
          Equals: (text) => text === value,
          Prefix: (text) => text.startsWith(value),
          Suffix: (text) => text.endsWith(value),
        };
        tests.push((url) => matchers[kind](read(url)));
        void escape;
      } else {
        throw new TypeError("Unsupported URL filter: " + key);
      }
    }
    return (url) => tests.every((test) => test(url));
  });
}

function quenmarEmulateHistoryEvents(api, navigation, makeEvent, warn) {
  const entries = [];
  const event = makeEvent(() => warn("historyNavigation"));
  const addListener = event.event.addListener;
  navigation.onHistoryStateUpdated = {
    addListener(listener, filters) {
      const compiled = quenmarCompileUrlFilters(filters);
      addListener(listener);
      if (!entries.some((entry) => entry.listener === listener)) entries.push({ listener, compiled });
    },
    removeListener(listener) {
      event.event.removeListener(listener);
      const index = entries.findIndex((entry) => entry.listener === listener);
      if (index >= 0) entries.splice(index, 1);
    },
    hasListener: (listener) => event.event.hasListener(listener),
    hasListeners: () => event.event.hasListeners(),
  };
  quenmarRetained.add(navigation.onHistoryStateUpdated);
  api.runtime.onMessage.addListener((message, sender) => {
    if (!message || message.quenmarCompatibility !== "history-state-v1" || !entries.length) return;
    if (!sender || sender.id !== api.runtime.id || !sender.tab || !Number.isInteger(sender.tab.id)) return;
    if (!Number.isInteger(sender.frameId) || sender.frameId < 0 || typeof sender.url !== "string" || sender.url !== message.url) return;
    const tabId = sender.tab.id;
    const frameId = sender.frameId;
    Promise.resolve(navigation.getFrame({ tabId, frameId }))
      .then((frame) => {
        if (!frame || typeof frame.url !== "string" || !frame.url) return;
        const senderURL = new URL(sender.url);
        const frameURL = new URL(frame.url);
        if (frameURL.protocol !== senderURL.protocol || frameURL.origin !== senderURL.origin) return;
        const bothKnown = frame.documentId !== undefined && sender.documentId !== undefined;
        if (bothKnown ? frame.documentId !== sender.documentId : frame.url !== sender.url) return;
        const details = { tabId, frameId, parentFrameId: frame.parentFrameId ?? -1, url: sender.url, timeStamp: Date.now(), processId: -1, transitionType: "link", transitionQualifiers: [] };
        if (sender.documentId !== undefined) details.documentId = sender.documentId;
        for (const entry of [...entries]) {
          if (entry.compiled && !entry.compiled.some((test) => test(senderURL))) continue;
          try {
            entry.listener(details);
          } catch (error) {
            console.error(error);
          }
        }
      })
      .catch(() => {});
  });
}

for (const api of [globalThis.browser, globalThis.chrome]) {
  if (api) {
    try {
      quenmarAdapt(api);
    } catch (error) {
      console.error("Quenmar compatibility:", error);
    }
  }
}
