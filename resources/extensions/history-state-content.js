(() => {
  "use strict";
  const api = globalThis.browser ?? globalThis.chrome;
  let lastAddress = location.href;
  globalThis.addEventListener("quenmar-history-state-v1", () => {
    const address = location.href;
    if (address === lastAddress) return;
    lastAddress = address;
    try {
      const sent = api.runtime.sendMessage({ quenmarCompatibility: "history-state-v1", url: address });
      if (sent && typeof sent.catch === "function") sent.catch(() => {});
    } catch (error) {
      // Only a signal crosses the worlds; a lost one is harmless.
    }
  });
})();
