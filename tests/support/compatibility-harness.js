// Runs a compatibility script (argv[2]) against a fake extension API and prints what the script did,
// one JSON line per check, for RuntimePackagePreparationTest.
const sent = [];
globalThis.chrome = {
  runtime: {
    id: "abc",
    getManifest: () => ({ permissions: ["idle", "notifications", "storage", "privacy"], declarative_net_request: { rule_resources: [{ id: "r1" }, { id: "r2" }] } }),
    sendNativeMessage: (application, message) => {
      sent.push([application, message]);
      return Promise.resolve("active");
    },
    onMessage: { addListener() {} },
    getURL: (path) => "webkit-extension://abc/" + path,
  },
  i18n: { getMessage: (...args) => "arguments " + args.length },
  storage: { local: {} },
  webNavigation: {
    getFrame: async () => ({ url: "" }),
    getAllFrames: async () => {
      throw new Error("Invalid call to webNavigation.getAllFrames(). Main frame not found.");
    },
  },
  declarativeNetRequest: {
    getEnabledRulesets: async () => ["r1"],
    updateEnabledRulesets: async (details) => sent.push(["update", details]),
  },
  permissions: { contains: async (details) => details },
  scripting: { executeScript: async (details) => details },
};
require("vm").runInThisContext(require("fs").readFileSync(process.argv[2], "utf8"));
const print = (name, value) => console.log(JSON.stringify([name, value]));
(async () => {
  print("i18n", chrome.i18n.getMessage("name", undefined, undefined));
  print("port", await chrome.permissions.contains({ origins: ["https://x.test:8080/*"] }));
  print("executeScript", await chrome.scripting.executeScript({ files: ["a.js"] }));
  print("executeScriptMain", await chrome.scripting.executeScript({ files: ["a.js"], world: "MAIN" }));
  print("getAllFrames", await chrome.webNavigation.getAllFrames({ tabId: 1 }));
  print("getFrame", await chrome.webNavigation.getFrame({ tabId: 1, frameId: 0 }));
  await chrome.declarativeNetRequest.updateEnabledRulesets({ enableRulesetIds: ["r1"] });
  await chrome.declarativeNetRequest.updateEnabledRulesets({ enableRulesetIds: ["r2"], disableRulesetIds: ["r1"] });
  print("staticRules", await chrome.declarativeNetRequest.getAvailableStaticRuleCount());
  let thrown = null;
  try {
    chrome.idle.setDetectionInterval(10);
  } catch (error) {
    thrown = error.message;
  }
  print("idleInterval", thrown);
  await chrome.notifications.create({ title: "x" });
  print("sent", sent);
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
