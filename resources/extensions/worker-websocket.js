(() => {
  "use strict";
  // Service workers of the runtime cannot hold sockets: this stand-in fails the way a lost connection
  // does, a second later, so that code which reconnects on close does not spin.
  if (typeof ServiceWorkerGlobalScope === "undefined" || !(globalThis instanceof ServiceWorkerGlobalScope)) return;
  if (typeof globalThis.WebSocket !== "function") return;
  const api = globalThis.browser ?? globalThis.chrome;
  let reported = false;
  const report = () => {
    if (reported) return;
    reported = true;
    try {
      const message = { api: "compatibility.warning", args: ["workerWebSocket"] };
      const bridge = api[Symbol.for("Quenmar.extensionCompatibility.internalBridge")];
      Promise.resolve(bridge ? bridge(message) : api.runtime.sendNativeMessage("quenmar-internal", message)).catch(() => {});
    } catch (error) {}
  };
  const tokenPattern = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
  const states = new WeakMap();
  const state = (socket) => {
    const value = states.get(socket);
    if (!value) throw new TypeError("Illegal invocation");
    return value;
  };
  class WebSocket extends EventTarget {
    constructor(url, protocols) {
      super();
      if (arguments.length < 1) throw new TypeError("Failed to construct 'WebSocket': 1 argument required, but only 0 present.");
      let resolved;
      try {
        resolved = new URL(String(url), globalThis.location.href);
      } catch (error) {
        throw new DOMException("The URL '" + String(url) + "' is invalid.", "SyntaxError");
      }
      if (resolved.protocol === "http:") resolved.protocol = "ws:";
      else if (resolved.protocol === "https:") resolved.protocol = "wss:";
      if (resolved.protocol !== "ws:" && resolved.protocol !== "wss:") throw new DOMException("The URL '" + String(url) + "' is invalid.", "SyntaxError");
      if (resolved.hash) throw new DOMException("The URL '" + resolved.href + "' is invalid.", "SyntaxError");
      const list = protocols === undefined ? [] : typeof protocols === "string" ? [protocols] : Array.from(protocols, String);
      if (new Set(list).size !== list.length || list.some((protocol) => !tokenPattern.test(protocol))) {
        throw new DOMException("The subprotocol is invalid.", "SyntaxError");
      }
      states.set(this, { url: resolved.href, readyState: 0, binaryType: "blob", handlers: {} });
      report();
      setTimeout(() => {
        const current = states.get(this);
        current.readyState = 3;
        this.dispatchEvent(new Event("error"));
        const close = new Event("close");
        Object.defineProperties(close, { wasClean: { value: false }, code: { value: 1006 }, reason: { value: "" } });
        this.dispatchEvent(close);
      }, 1000);
    }
    get url() { return state(this).url; }
    get readyState() { return state(this).readyState; }
    get bufferedAmount() { state(this); return 0; }
    get extensions() { state(this); return ""; }
    get protocol() { state(this); return ""; }
    get binaryType() { return state(this).binaryType; }
    set binaryType(value) {
      const current = state(this);
      if (value === "blob" || value === "arraybuffer") current.binaryType = value;
    }
    send() {
      if (state(this).readyState === 0) throw new DOMException("The WebSocket is still connecting.", "InvalidStateError");
    }
    close(code, reason) {
      const current = state(this);
      if (code !== undefined && code !== 1000 && !(code >= 3000 && code <= 4999)) throw new DOMException("The close code is invalid.", "InvalidAccessError");
      if (reason !== undefined && new TextEncoder().encode(String(reason)).length > 123) throw new DOMException("The close reason is too long.", "SyntaxError");
      if (current.readyState < 2) current.readyState = 2;
    }
  }
  for (const name of ["open", "message", "error", "close"]) {
    Object.defineProperty(WebSocket.prototype, "on" + name, {
      configurable: true,
      enumerable: true,
      get() { return state(this).handlers[name] ?? null; },
      set(handler) {
        const current = state(this);
        if (current.handlers[name]) this.removeEventListener(name, current.listeners[name]);
        current.listeners = current.listeners ?? {};
        current.handlers[name] = typeof handler === "function" ? handler : null;
        if (current.handlers[name]) {
          current.listeners[name] = (event) => current.handlers[name].call(this, event);
          this.addEventListener(name, current.listeners[name]);
        }
      },
    });
  }
  ["CONNECTING", "OPEN", "CLOSING", "CLOSED"].forEach((name, value) => {
    Object.defineProperty(WebSocket, name, { value, enumerable: true });
    Object.defineProperty(WebSocket.prototype, name, { value, enumerable: true });
  });
  Object.defineProperty(WebSocket.prototype, Symbol.toStringTag, { value: "WebSocket", configurable: true });
  Object.defineProperty(globalThis, "WebSocket", { value: WebSocket, configurable: true, writable: true });
})();
