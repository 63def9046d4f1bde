#pragma once
// Everything a new page web view is built from: its data store (network session), its settings with the
// browser's user agent, and its own content manager carrying the browser's page scripts.
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "foundation/GObjectPtr.h"
#include "web/BrowserCertificateExceptions.h"

namespace quenmar {

struct WebViewConfiguration {
    GObjectPtr<WebKitNetworkSession> session;
    // For a page opened by another page: the opener, whose process and session the new view shares.
    WebKitWebView* relatedView = nullptr;
};

// The configuration of a new page; without a session the standard one (the default persistent session in
// the browser's own persistent session, an isolated app's own session in a generated app that asks for one).
WebViewConfiguration makeWebViewConfiguration(std::optional<GObjectPtr<WebKitNetworkSession>> session = std::nullopt);
// A fresh ephemeral session for a new private tab; its certificate exceptions die with it.
GObjectPtr<WebKitNetworkSession> makePrivateNetworkSession();
// The session of a generated app that keeps its cookies apart: data and cache folders named after its
// data-store identifier.
GObjectPtr<WebKitNetworkSession> isolatedNetworkSession(const std::string& dataStoreIdentifier);
// A persistent session whose data, caches and cookies live under the program's own folders at the sub-path.
GObjectPtr<WebKitNetworkSession> persistentNetworkSession(const std::string& subPath);

bool isPersistent(WebKitNetworkSession* session);
DataStoreRef dataStoreRef(WebKitNetworkSession* session);

// Turns on the web platform features that pages of current browsers have and this engine keeps behind a switch.
void enableCurrentWebFeatures(WebKitSettings* settings);
// The browser's whole user agent, built once.
const std::string& browserUserAgent();
// The page script that sends links and forms aimed at 0.0.0.0 or [::] to the loopback address.
const char* loopbackLinkScriptSource();

// Called with every network session the browser makes, so downloads from any of them are followed.
void setNetworkSessionObserver(void (*observer)(WebKitNetworkSession*));

}  // namespace quenmar
