new Set(["chrome-extension:","moz-extension:","safari-web-extension:",new URL((globalThis.browser??globalThis.chrome).runtime.getURL("")).protocol])
