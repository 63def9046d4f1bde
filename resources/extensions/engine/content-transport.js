// A content-script world: the world itself is the extension's, so calls go straight to its handler.
(handlerName) => {
  const handler = window.webkit.messageHandlers[handlerName];
  const frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const send = (message) => handler.postMessage(JSON.stringify(Object.assign(message, { frame, url: location.href, top: window === window.top })));
  const handlers = [];
  const listen = () => send({ kind: "listen" }).then((text) => {
    for (const message of JSON.parse(text)) for (const handler of handlers) handler(message);
    listen();
  }, () => {});
  listen();
  return {
    call(name, args) {
      return send({ kind: "call", name, args }).then((text) => {
        const reply = JSON.parse(text);
        if ("error" in reply) throw new Error(reply.error);
        return reply.value === null ? undefined : reply.value;
      });
    },
    onEvent(handler) { handlers.push(handler); },
    frame,
  };
}
