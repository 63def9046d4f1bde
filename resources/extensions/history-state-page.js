(() => {
  "use strict";
  const flag = Symbol.for("Quenmar.historyStateBridge.v1");
  if (globalThis[flag]) return;
  Object.defineProperty(globalThis, flag, { value: true });
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const EventClass = Event;
  const apply = Reflect.apply;
  const target = globalThis;
  for (const name of ["pushState", "replaceState"]) {
    const original = History.prototype[name];
    if (typeof original !== "function") continue;
    History.prototype[name] = new Proxy(original, {
      apply(method, thisArgument, args) {
        const before = location.href;
        const result = apply(method, thisArgument, args);
        if (location.href !== before) apply(dispatchEvent, target, [new EventClass("quenmar-history-state-v1")]);
        return result;
      },
    });
  }
})();
