(() => {
  "use strict";
  // Remembers the field the completion list was last anchored to, so that the popup can focus it again
  // after pairing; only the extension's own worker and popup page may ask.
  const api = globalThis.chrome ?? globalThis.browser;
  let remembered = null;
  const newToken = () => {
    if (globalThis.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
    return hex.slice(0, 8) + "-" + hex.slice(8, 12) + "-" + hex.slice(12, 16) + "-" + hex.slice(16, 20) + "-" + hex.slice(20);
  };
  const extensionOrigin = new URL(api.runtime.getURL("")).origin;
  const workerURL = (() => {
    try {
      const worker = api.runtime.getManifest().background?.service_worker;
      return worker ? api.runtime.getURL(worker) : null;
    } catch (error) {
      return null;
    }
  })();
  const isFillableField = (element) =>
    element instanceof HTMLInputElement && element.isConnected && element.ownerDocument === document && !element.disabled && !element.readOnly &&
    ["text", "email", "password", "tel", "url", "search", ""].includes(element.type);
  api.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (!message || sender.id !== api.runtime.id) return;
    if (message.subject === "quenmar.rememberPairedFieldFromBackground") {
      if (sender.tab || (sender.url !== workerURL && sender.url !== extensionOrigin && sender.url !== extensionOrigin + "/")) return;
      remembered = null;
      let control = null;
      try {
        control = g_completionListDriver?.mostRecentAnchorControl ?? g_completionListDriver?.anchorControl ?? null;
      } catch (error) {}
      if (!isFillableField(control)) {
        sendResponse(null);
        return;
      }
      remembered = { field: new WeakRef(control), token: newToken() };
      sendResponse({ token: remembered.token });
      return;
    }
    if (message.subject === "quenmar.focusPairedField") {
      if (sender.url !== api.runtime.getURL("page_popup.html")) return;
      const field = remembered && remembered.token === message.token ? remembered.field.deref() : null;
      if (!field) {
        sendResponse({ focused: false });
        return;
      }
      remembered = null;
      const hadFocus = innermostActiveElement(document) === field;
      field.focus({ preventScroll: true });
      const focused = innermostActiveElement(document) === field;
      if (focused && hadFocus) {
        try {
          field.dispatchEvent(new FocusEvent("focus"));
        } catch (error) {}
      }
      sendResponse({ focused });
    }
  });
})();
