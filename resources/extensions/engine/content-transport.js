// A content-script world: the world itself is the extension's, so calls go straight to its handler.
(handlerName) => {
  const handler = window.webkit.messageHandlers[handlerName];
  const frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
  // The engine answers through the reply's error text, always JSON.
  const send = (message) => handler.postMessage(JSON.stringify(Object.assign(message, { frame, url: location.href, top: window === window.top })))
    .then((text) => text, (error) => (typeof error === "string" ? error : String(error && error.message)));
  const parse = (text) => {
    try {
      return JSON.parse(text);
    } catch (error) {
      return { error: text };
    }
  };
  const handlers = [];
  const listen = () => send({ kind: "listen" }).then((text) => {
    const events = parse(text);
    if (!Array.isArray(events)) return;  // closed
    for (const message of events) for (const handler of handlers) handler(message);
    listen();
  });
  listen();
  return {
    call(name, args) {
      return send({ kind: "call", name, args }).then((text) => {
        const reply = parse(text);
        if (reply.closed) throw new Error("The extension context was closed.");
        if ("error" in reply) throw new Error(reply.error);
        return reply.value === null ? undefined : reply.value;
      });
    },
    onEvent(handler) { handlers.push(handler); },
    frame,
  };
}
