/*
 * Answers a page's request for a new window with a tab or a popup. A request that does not await
 * ready-to-show is decided at once. One that does gets a tab first, with a placement record hung
 * on its web view; the ready-to-show handler takes that record and decides from the geometry the
 * engine reports. Both paths use decideWindowRequest, and a page that stays a tab is selected
 * under a mark and then revealed.
 */
#include "workspace/gtk/PageWindowRequests.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WorkspacePageArea.h"

namespace quenmar {
namespace {
constexpr const char* kPendingPlacement = "quenmar-pending-placement";
constexpr const char* kRequestedPageMark = "quenmar-requested-page-showing";

// The mark is on the view only while selectTab runs, so code called from within the selection can
// ask isSelectingRequestedPage. The 1 is just a non-null value, and setting null removes it.
void selectRequestedTab(WorkspaceWindowContext& window, WorkspaceTab& tab) {
    auto* view = G_OBJECT(tab.webView().view());
    g_object_set_data(view, kRequestedPageMark, GINT_TO_POINTER(1));
    window.selectTab(tab);
    g_object_set_data(view, kRequestedPageMark, nullptr);
}

// Holds a weak reference and an id instead of pointers, as the signal may come after the tab or
// this window's object has gone.
struct PendingPlacement {
    WeakRef<PageWindowRequests> requests;
    std::string tabID;
    int chromeWidth, chromeHeight;
};
}  // namespace

bool PageWindowRequests::isSelectingRequestedPage(WorkspaceTab& tab) {
    return tab.hasWebView() && g_object_get_data(G_OBJECT(tab.webView().view()), kRequestedPageMark) != nullptr;
}

WebKitWebView* PageWindowRequests::createWindow(WorkspaceTab& opener, const NewPageRequest& request) {
    if (!request.awaitsReadyToShow) {
        const auto decision = decideWindowRequest(window_.isAppWindow(), request.width, request.height);
        // On this path no tab is added to this window: the popup gets the configuration, and its
        // view is the answer.
        if (!decision.opensTab) return window_.openPopupWindow({request.configuration, nullptr, decision.popupPageSize});
    }
    auto& tab = window_.addTab(request.configuration, 0, true);
    auto* view = tab.webView().view();
    if (!request.awaitsReadyToShow) {
        selectRequestedTab(window_, tab);
        revealRequestedPage();
        return view;
    }
    // The engine asks for the page size plus what surrounds the opener's page in its window.
    auto* host = window_.hostWindow();
    auto* openerView = opener.webView().widget();
    // A window 1200 wide around an opener page 1000 wide gives 200. A negative difference or no
    // host window gives 0.
    const int chromeWidth = host ? std::max(0, host->get_width() - gtk_widget_get_width(openerView)) : 0;
    const int chromeHeight = host ? std::max(0, host->get_height() - gtk_widget_get_height(openerView)) : 0;
    // The view owns the record, and the destroy function frees it when the data is cleared or the
    // view goes.
    g_object_set_data_full(G_OBJECT(view), kPendingPlacement, new PendingPlacement{anchor_.ref(), tab.id, chromeWidth, chromeHeight},
                           [](gpointer data) { delete static_cast<PendingPlacement*>(data); });
    auto placeWhenReady = +[](WebKitWebView* view, gpointer) {
        auto* pending = static_cast<PendingPlacement*>(g_object_get_data(G_OBJECT(view), kPendingPlacement));
        if (!pending) return;
        // Copied first, because clearing the data deletes the record. A second ready-to-show then
        // finds none and does nothing.
        const PendingPlacement placement = *pending;
        g_object_set_data(G_OBJECT(view), kPendingPlacement, nullptr);
        if (auto* requests = placement.requests.get()) requests->placeRequestedPage(placement.tabID, placement.chromeWidth, placement.chromeHeight);
    };
    tab.observations.emplace_back(view, g_signal_connect(view, "ready-to-show", G_CALLBACK(placeWhenReady), nullptr));
    return view;
}

void PageWindowRequests::placeRequestedPage(const std::string& tabID, int chromeWidth, int chromeHeight) {
    auto* requested = window_.tab(tabID);
    auto* host = window_.hostWindow();
    if (!requested || !host) return;
    auto* properties = webkit_web_view_get_window_properties(requested->webView().view());
    GdkRectangle geometry{0, 0, 0, 0};
    if (properties) webkit_window_properties_get_geometry(properties, &geometry);
    // Without a size of its own the engine reports the frame of the window the page sits in, side by side.
    auto given = [&](int value, int chrome, std::initializer_list<int> frames) -> std::optional<double> {
        // A size that is zero, negative or equal to one of the frames counts as not given.
        if (value <= 0) return std::nullopt;
        for (int frame : frames)
            if (value == frame) return std::nullopt;
        // An engine width of 800 with 200 of chrome asks for a 600 wide page; chrome larger than
        // the value still leaves 1.
        return std::max(1, value - chrome);
    };
    const auto& pages = window_.pageArea().pages();
    auto& layoutView = window_.layout().view();
    // Width and height are judged separately, so one may be given without the other.
    const auto width = given(geometry.width, chromeWidth, {host->get_width(), pages.get_width(), layoutView.get_width()});
    const auto height = given(geometry.height, chromeHeight, {host->get_height(), pages.get_height(), layoutView.get_height()});
    const auto decision = decideWindowRequest(window_.isAppWindow(), width, height);
    // Even a sized request stays a tab when this window cannot open others.
    if (decision.opensTab || !window_.canOpenWindows()) {
        selectRequestedTab(window_, *requested);
        revealRequestedPage();
        return;
    }
    // A sized request: the page moves into a popup window of that size.
    window_.openPopupWindow({std::nullopt, window_.releaseTab(tabID), decision.popupPageSize});
    // releaseTab has taken the tab out of this window, so its presentation is brought up to date.
    window_.refreshPresentation(true);
}

// Works on whichever tab is selected, so the requested tab has to be selected before this is
// called.
void PageWindowRequests::revealRequestedPage() {
    auto* selected = window_.selectedTab();
    if (!selected) return;
    window_.hideQuickOpen();
    window_.pageArea().setTutorialVisible(false);
    WorkspacePageArea::setPageHidden(*selected, false);
}

}  // namespace quenmar
