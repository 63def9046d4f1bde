for (const api of [globalThis.browser, globalThis.chrome]) {
  if (api && api.runtime) quenmarAdaptI18n(api);
}
