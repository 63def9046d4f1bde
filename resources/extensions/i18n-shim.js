const quenmarRetained = (() => {
  const key = Symbol.for("Quenmar.extensionCompatibility.retained");
  if (!(globalThis[key] instanceof Set)) {
    Object.defineProperty(globalThis, key, { value: new Set(), configurable: true });
  }
  return globalThis[key];
})();
const quenmarI18nKey = Symbol.for("Quenmar.extensionCompatibility.i18nArguments");

// A third argument of null or undefined is dropped: the runtime refuses it where others ignore it.
function quenmarAdaptI18n(api) {
  try {
    const i18n = api.i18n;
    if (!i18n || typeof i18n.getMessage !== "function" || i18n.getMessage[quenmarI18nKey]) return;
    const original = i18n.getMessage;
    const wrapper = function getMessage(...args) {
      if (args.length === 3 && (args[2] === null || args[2] === undefined)) args = args.slice(0, 2);
      return Reflect.apply(original, i18n, args);
    };
    Object.defineProperty(wrapper, quenmarI18nKey, { value: true });
    i18n.getMessage = wrapper;
    quenmarRetained.add(i18n);
    quenmarRetained.add(wrapper);
  } catch (error) {
    // A namespace that cannot be adapted keeps its own behaviour.
  }
}
