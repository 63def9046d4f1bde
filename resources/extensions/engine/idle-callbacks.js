// A content-script world, or an extension page shown in a tab, without requestIdleCallback: scripts that
// schedule their work with it get the same calls on a short timer, with the deadline an idle period gives.
() => {
  if (typeof globalThis.requestIdleCallback === "function") return;
  const timers = new Map();
  let next = 1;
  globalThis.requestIdleCallback = (callback, options) => {
    if (typeof callback !== "function") throw new TypeError("requestIdleCallback needs a callback");
    const id = next++;
    const timeout = options && Number(options.timeout) > 0 ? Number(options.timeout) : 0;
    const asked = performance.now();
    timers.set(id, setTimeout(() => {
      timers.delete(id);
      const start = performance.now();
      callback({
        didTimeout: timeout > 0 && start - asked >= timeout,
        timeRemaining: () => Math.max(0, 50 - (performance.now() - start)),
      });
    }, 1));
    return id;
  };
  globalThis.cancelIdleCallback = (id) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
  };
}
