// Main world of an extension page: calls and events pass through DOM events to the relay in the
// extension's own isolated world, which alone can reach the engine.
(channel) => {
  const pending = new Map();
  const handlers = [];
  let next = 1;
  document.addEventListener(channel + "-reply", (event) => {
    if (typeof event.detail !== "string") return;
    const reply = JSON.parse(event.detail);
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if ("error" in reply) waiting.reject(new Error(reply.error));
    else waiting.resolve(reply.value === null ? undefined : reply.value);
  });
  document.addEventListener(channel + "-event", (event) => {
    if (typeof event.detail !== "string") return;
    const message = JSON.parse(event.detail);
    for (const handler of handlers) handler(message);
  });
  return {
    call(name, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        document.dispatchEvent(new CustomEvent(channel + "-call", { detail: JSON.stringify({ id, name, args }) }));
      });
    },
    onEvent(handler) { handlers.push(handler); },
  };
}
