chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (!message || message.subject !== "quenmar.rememberPairedField") return;
  const { tabId, frameId } = message;
  if (!Number.isInteger(tabId) || tabId < 0 || !Number.isInteger(frameId) || frameId < 0) return;
  if (sender.id !== chrome.runtime.id || !sender.tab || sender.tab.id !== tabId || typeof sender.url !== "string") return;
  const expected = new URL(chrome.runtime.getURL("completion_list.html"));
  let from;
  try {
    from = new URL(sender.url);
  } catch (error) {
    return;
  }
  if (from.protocol !== expected.protocol || from.host !== expected.host || from.pathname !== expected.pathname) return;
  chrome.tabs
    .sendMessage(tabId, { subject: "quenmar.rememberPairedFieldFromBackground" }, { frameId })
    .then((answer) => sendResponse(answer ?? null), () => sendResponse(null));
  return true;
});
