// An extension's own page embedded in a website (an inline AutoFill menu, say) asks for its popup
// through the bridge, which binds the request to the real extension context.
const quenmarPopupKey = Symbol.for("Quenmar.extensionCompatibility.embeddedActionPopup");
const quenmarPairingKey = Symbol.for("Quenmar.passwordPairingSource");
for (const api of [globalThis.browser, globalThis.chrome]) {
  try {
    if (!api || !api.runtime || typeof api.runtime.getURL !== "function") continue;
    const root = new URL(api.runtime.getURL(""));
    if (root.protocol !== location.protocol || root.host !== location.host) continue;
    quenmarAdaptI18n(api);
    const action = api.action;
    if (!action || typeof action.openPopup !== "function" || action.openPopup[quenmarPopupKey]) continue;
    const openPopup = function openPopup(...args) {
      const callback = args.length && typeof args[args.length - 1] === "function" ? args.pop() : undefined;
      if (args.length === 1 && args[0] === undefined) args = [];
      const message = { api: "action.openPopup", args };
      const source = globalThis[quenmarPairingKey];
      if (source && Number.isInteger(source.frameId) && typeof source.token === "string") {
        delete globalThis[quenmarPairingKey];
        message.passwordsSource = { frameId: source.frameId, token: source.token };
      }
      const bridge = api[Symbol.for("Quenmar.extensionCompatibility.internalBridge")] ?? ((...rest) => api.runtime.sendNativeMessage("quenmar-internal", ...rest));
      if (callback) return bridge(message, callback);
      return bridge(message);
    };
    Object.defineProperty(openPopup, quenmarPopupKey, { value: true });
    action.openPopup = openPopup;
    quenmarRetained.add(action);
    quenmarRetained.add(openPopup);
  } catch (error) {}
}
