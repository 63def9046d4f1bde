#include "web/gtk/WorkspaceTab.h"

#include "foundation/JsonConventions.h"

namespace quenmar {

WorkspaceTab::WorkspaceTab(const WebViewConfiguration& configuration)
    : id(makeUuid()),
      webView_(std::make_unique<QMWebView>(configuration)),
      browser_(std::make_unique<BrowserController>(*webView_)),
      findController_(std::make_unique<BrowserFindController>(*webView_)) {}

TabFacts WorkspaceTab::facts() const {
    TabFacts facts;
    facts.pendingURL = pendingURL;
    facts.failedNavigationURL = browser_->failedNavigationURL();
    facts.webViewURL = webView_->uri();
    facts.address = address;
    if (const char* title = webkit_web_view_get_title(webView_->view())) facts.pageTitle = title;
    facts.restoredTitle = restoredTitle;
    facts.isUnloaded = isUnloaded;
    facts.hasLoadError = loadError.has_value();
    facts.isPrivate = isPrivate();
    return facts;
}

std::optional<std::string> WorkspaceTab::url() const { return tabURL(facts()); }

std::string WorkspaceTab::title() const { return tabTitle(facts()); }

void WorkspaceTab::updateAddress() {
    if (auto updated = updatedTabAddress(facts())) address = *updated;
}

WebViewConfiguration WorkspaceTab::makeSiblingConfiguration() const {
    auto configuration = webView_->siblingConfiguration();
    if (!isPrivate()) configuration.session = makeWebViewConfiguration().session;
    return configuration;
}

}  // namespace quenmar
