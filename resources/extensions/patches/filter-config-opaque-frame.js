if (!frame && (sender.url === "about:blank" || sender.url === "about:srcdoc")) {
  try {
    Promise.resolve((globalThis.browser ?? globalThis.chrome).runtime.sendNativeMessage("quenmar-internal", {api: "compatibility.warning", args: ["opaqueFrameFiltering"]})).catch((error) => console.warn("Quenmar compatibility:", error));
  } catch (error) {
    console.warn("Quenmar compatibility:", error);
  }
  return {filters: [], useCache: false, debug: false, detectionEventEnabled: false, hitEventEnabled: false, detectionDomainlessEventEnabled: false, topLevelHostname: null};
}
