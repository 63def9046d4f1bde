if (typeof document === "undefined" || !document || globalThis.top === globalThis) return;
if (location.protocol === "webkit-extension:")
