// The extension's own isolated world in its pages: the only place where the engine's message handler
// exists. It connects only documents whose real address lies in the extension, so a site framed in an
// extension page gets nothing.
(uuid, handlerName, channel) => {
  if (location.protocol !== "webkit-extension:" || location.host !== uuid) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handlerName];
  if (!handler) return;
  const frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const send = (message) => handler.postMessage(JSON.stringify(Object.assign(message, { frame, url: location.href, top: window === window.top })));
  const root = document;
  root.addEventListener(channel + "-call", (event) => {
    if (typeof event.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    send({ kind: "call", name: String(call.name), args: Array.isArray(call.args) ? call.args : [] })
      .then((text) => {
        const reply = JSON.parse(text);
        reply.id = call.id;
        root.dispatchEvent(new CustomEvent(channel + "-reply", { detail: JSON.stringify(reply) }));
      }, (error) => root.dispatchEvent(new CustomEvent(channel + "-reply", { detail: JSON.stringify({ id: call.id, error: String(error.message || error) }) })));
  });
  const listen = () => send({ kind: "listen" }).then((text) => {
    for (const message of JSON.parse(text)) root.dispatchEvent(new CustomEvent(channel + "-event", { detail: JSON.stringify(message) }));
    listen();
  }, () => {});
  listen();
}
