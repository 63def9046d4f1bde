/*
 * Lays an error view over a tab's page area when a load fails and takes it off when the tab loads
 * again. Showing an error stores it in the tab, hides the page and empties the tab's source,
 * headers and status; clearing drops the error and the view and lets the selected tab's page show.
 * A refused certificate adds buttons whose callbacks hold a weak reference and the tab's id, and
 * look both up again when pressed.
 */
#include "workspace/gtk/PageLoadErrors.h"

#include <memory>
#include <optional>

#include "foundation/Localization.h"
#include "workspace/PageEventRules.h"
#include "workspace/gtk/WorkspacePageArea.h"

namespace quenmar {

void PageLoadErrors::show(const PageLoadError& error, WorkspaceTab& tab) {
    if (tab.isUnloaded) return;
    // Must be read before loadError is overwritten below: only an automatic navigation that fails
    // while an older error is still stored counts as a repeat.
    const bool repeated = tab.loadError.has_value() && tab.browser().recovery().isAutomaticNavigation();
    tab.loadError = error;
    if (!repeated) tab.findController().hide(false);
    auto* certificate = tab.browser().unacceptedCertificate(error);
    std::optional<Url> url;
    if (auto text = tab.url()) url = Url::parse(*text);
    auto actions = certificate ? certificateActions(tab, certificate) : std::vector<BrowserErrorView::Action>{};
    auto* view = Gtk::make_managed<BrowserErrorView>(error, url, tab.browser().isWaitingForConnection(), certificate != nullptr,
                                                     std::move(actions));
    auto* current = dynamic_cast<BrowserErrorView*>(tab.loadErrorView);
    if (repeated && current && current->texts() == view->texts()) {
        // The same texts again while retries run: keep the view, no flicker.
        g_object_ref_sink(view->gobj());
        // The managed view never got a parent, so its floating reference is sunk and then dropped,
        // which destroys it.
        g_object_unref(view->gobj());
    } else {
        // Laid over the tab's whole page area, above the web view.
        if (tab.loadErrorView) tab.findController().removeOverPage(*tab.loadErrorView);
        view->set_name("browser-error-view");
        tab.findController().addOverPage(*view);
        // The tab keeps a plain pointer, so whoever takes the view off must also replace or null
        // it, as clear() does.
        tab.loadErrorView = view;
    }
    WorkspacePageArea::setPageHidden(tab, true);
    // These belong to the document that failed to be replaced, and must be empty before
    // updateSourceView fills an open source view from the tab.
    tab.source.clear();
    tab.headers.clear();
    tab.status.clear();
    pageActions_.updateSourceView(tab);
    tab.canCacheCurrentDocument = false;
    if (&tab == window_.selectedTab()) {
        window_.pageArea().setTutorialVisible(false);
        window_.setWindowTitle(tab.title());
        // The hidden page keeps no focus; a retry failing again leaves the focus where the user put it.
        if (!repeated && !window_.isQuickOpenVisible())
            if (auto* host = window_.hostWindow()) host->unset_focus();
    }
    window_.refreshTab(tab, true);
}

void PageLoadErrors::clear(WorkspaceTab& tab) {
    // Without a stored error nothing is touched, so a second call does no harm.
    if (!tab.loadError) return;
    tab.loadError.reset();
    if (tab.loadErrorView) {
        tab.findController().removeOverPage(*tab.loadErrorView);
        tab.loadErrorView = nullptr;
    }
    const bool isSelected = &tab == window_.selectedTab();
    // A background or unloaded tab's page stays hidden even though its error is gone.
    WorkspacePageArea::setPageHidden(tab, tab.isUnloaded || !isSelected);
    if (isSelected) window_.pageArea().setTutorialVisible(false);
}

// Makes no navigation of its own: it drops the failed load's recovery state and addresses, then
// uncovers the page the web view still holds. A tab closed in the meantime is ignored.
void PageLoadErrors::goBack(const std::string& tabID) {
    auto* tab = window_.tab(tabID);
    if (!tab) return;
    tab->browser().recovery().reset();
    tab->browser().clearNavigationURLs();
    clear(*tab);
    tab->updateAddress();
    if (tab == window_.selectedTab()) {
        window_.setWindowTitle(tab->title());
        gtk_widget_grab_focus(tab->webView().widget());
    }
    window_.refreshPresentation(true);
}

std::vector<BrowserErrorView::Action> PageLoadErrors::certificateActions(WorkspaceTab& tab, GTlsCertificate* certificate) {
    std::vector<BrowserErrorView::Action> actions;
    auto weak = anchor_.ref();
    const std::string id = tab.id;
    if (offersGoBack(tab.webView().uri())) {
        actions.push_back({QM_TR("Go Back", "Certificate warning button that returns to the previous page"), "browser-error-go-back", true,
                           [weak, id] {
                               if (auto* self = weak.get()) self->goBack(id);
                           }});
    }
    // The callbacks outlive this call, so they share one counted reference to the certificate,
    // released with the last of them.
    auto shared = std::make_shared<GObjectPtr<GTlsCertificate>>(GObjectPtr<GTlsCertificate>::retain(certificate));
    auto withTab = [weak, id, shared](void (BrowserController::*act)(GTlsCertificate*)) {
        return [weak, id, shared, act] {
            auto* self = weak.get();
            if (!self) return;
            if (auto* tab = self->window_.tab(id)) (tab->browser().*act)(shared->get());
        };
    };
    actions.push_back({QM_TR("Show Certificate", "Certificate warning button"), "browser-error-show-certificate", false,
                       withTab(&BrowserController::showCertificate)});
    actions.push_back({QM_TR("Visit Website…", "Certificate warning button that asks before visiting the website anyway"),
                       "browser-error-visit-website", false, withTab(&BrowserController::confirmCertificateException)});
    return actions;
}

}  // namespace quenmar
