// The extension's own isolated world in its pages: the only place where the engine's message handler
// exists. It connects only documents whose real address lies in the extension, so a site framed in an
// extension page gets nothing.
(uuid, handlerName, channel) => {
  if (location.protocol !== "webkit-extension:" || location.host !== uuid) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handlerName];
  if (!handler) return;
  const frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
  // The engine answers through the reply's error text, always JSON.
  const send = (message) => handler.postMessage(JSON.stringify(Object.assign(message, { frame, url: location.href, top: window === window.top })))
    .then((text) => text, (error) => (typeof error === "string" ? error : String(error && error.message)));
  const root = document;
  root.addEventListener(channel + "-call", (event) => {
    if (typeof event.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    send({ kind: "call", name: String(call.name), args: Array.isArray(call.args) ? call.args : [] }).then((text) => {
      let reply;
      try {
        reply = JSON.parse(text);
      } catch (error) {
        reply = { error: text };
      }
      if (reply.closed) reply = { error: "The extension context was closed." };
      reply.id = call.id;
      root.dispatchEvent(new CustomEvent(channel + "-reply", { detail: JSON.stringify(reply) }));
    });
  });
  const listen = () => send({ kind: "listen" }).then((text) => {
    let events;
    try {
      events = JSON.parse(text);
    } catch (error) {
      return;
    }
    if (!Array.isArray(events)) return;  // closed
    for (const message of events) root.dispatchEvent(new CustomEvent(channel + "-event", { detail: JSON.stringify(message) }));
    listen();
  });
  listen();
}
