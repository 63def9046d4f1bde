// Watches the top document for a visible sign-in control and reports it once per document to the
// browser. Runs in the browser's own script world; it reads only input types, autocomplete tokens and
// layout, never values or text.
(() => {
  if (window.top !== window || !window.isSecureContext) return;
  const isLocalHost = (host) => {
    const name = String(host || "").toLowerCase();
    return name === "localhost" || name.endsWith(".localhost") || name === "127.0.0.1" || name === "[::1]" || name === "::1";
  };
  const protocol = location.protocol;
  if (!(protocol === "https:" || (protocol === "http:" && isLocalHost(location.hostname)))) return;

  const existing = window.__quenmarLoginObserver;
  if (existing && typeof existing.refresh === "function") {
    existing.refresh();
    return;
  }

  const tokens = new Set(["username", "current-password", "webauthn"]);
  const candidateSelector = [
    'input[type="password" i]',
    'input[autocomplete~="username" i]',
    'input[autocomplete~="current-password" i]',
    'input[autocomplete~="webauthn" i]',
  ].join(",");
  const random = new Uint32Array(4);
  crypto.getRandomValues(random);
  const documentID = Array.from(random, (value) => value.toString(16)).join("-");

  let notified = false;
  let pending = false;
  let observers = [];
  let watchedDocuments = new Set();
  const watchedWindows = new WeakSet();

  const isLoginControl = (input) => {
    if (String(input.type).toLowerCase() === "password") return true;
    const value = String(input.autocomplete || input.getAttribute("autocomplete") || "").toLowerCase();
    return value.split(/\s+/).some((token) => tokens.has(token));
  };

  const isVisible = (element) => {
    if (!element.isConnected || element.disabled || String(element.type).toLowerCase() === "hidden") return false;
    const view = element.ownerDocument && element.ownerDocument.defaultView;
    if (!view) return false;
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return false;
    if (rect.bottom <= 0 || rect.right <= 0 || rect.top >= view.innerHeight || rect.left >= view.innerWidth) return false;
    for (let node = element; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
      if (node.hasAttribute("hidden") || node.inert) return false;
      const style = view.getComputedStyle(node);
      if (style.display === "none" || style.visibility !== "visible" || style.opacity === "0" || style.contentVisibility === "hidden") {
        return false;
      }
    }
    return true;
  };

  const accessibleFrameDocument = (frame, topOrigin) => {
    let frameDocument = null;
    let frameWindow = null;
    try {
      frameDocument = frame.contentDocument;
      frameWindow = frame.contentWindow;
      if (!frameDocument || !frameWindow || !frameWindow.isSecureContext) return null;
      const address = String(frameWindow.location.href);
      if (frameWindow.location.origin !== topOrigin && address !== "about:blank" && address !== "about:srcdoc") return null;
    } catch (error) {
      return null;
    }
    return frameDocument;
  };

  const watch = (doc) => {
    if (!watchedDocuments.has(doc)) {
      watchedDocuments.add(doc);
      const observer = new MutationObserver(schedule);
      observer.observe(doc, { subtree: true, childList: true, attributes: true });
      observers.push(observer);
    }
    const view = doc.defaultView;
    if (view && !watchedWindows.has(view)) {
      watchedWindows.add(view);
      for (const name of ["load", "pageshow", "resize", "scroll", "transitionend", "animationend"]) {
        view.addEventListener(name, schedule, { passive: true, capture: true });
      }
    }
  };

  const search = (doc, watching) => {
    if (watching) watch(doc);
    for (const input of doc.querySelectorAll(candidateSelector)) {
      if (isLoginControl(input) && isVisible(input)) return true;
    }
    for (const frame of doc.querySelectorAll("iframe, frame")) {
      const frameDocument = accessibleFrameDocument(frame, location.origin);
      if (frameDocument && isVisible(frame) && search(frameDocument, watching)) return true;
    }
    return false;
  };

  function sample() {
    pending = false;
    if (notified || !search(document, true)) return;
    notified = true;
    for (const observer of observers) observer.disconnect();
    observers = [];
    watchedDocuments = new Set();
    window.webkit.messageHandlers.quenmarLoginObserver.postMessage({ event: "loginFormDetected", documentID });
  }

  function schedule() {
    if (notified || pending) return;
    pending = true;
    setTimeout(sample, 80);
  }

  window.__quenmarLoginObserver = {
    documentID,
    hasVisibleLogin: () => search(document, false),
    refresh: () => {
      notified = false;
      schedule();
    },
  };
  schedule();
})();
