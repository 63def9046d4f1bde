#pragma once
// Find in page for one tab: a bar above the page with a search field, a status text and three buttons,
// driving the engine's find controller through the find rules of FindSession.
#include <gtkmm.h>
#include <memory>
#include <webkit/webkit.h>

#include "foundation/GObjectPtr.h"
#include "foundation/WeakReference.h"
#include "web/FindSession.h"
#include "web/gtk/QMWebView.h"

namespace quenmar {

class BrowserFindController : private FindEngine {
public:
    explicit BrowserFindController(QMWebView& webView);
    ~BrowserFindController() override;
    BrowserFindController(const BrowserFindController&) = delete;
    BrowserFindController& operator=(const BrowserFindController&) = delete;

    // The page with the bar above it: what the window shows in its page area.
    Gtk::Widget& container() { return container_; }
    // Lays a view over the whole container, above the web view and the bar (the page-load error view).
    void addOverPage(Gtk::Widget& view);
    void removeOverPage(Gtk::Widget& view);

    void show();
    void showBar();
    void hide(bool focusWebView);
    void search(bool backwards);
    void setActive(bool active);
    void refresh();

    const FindSession& session() const { return session_; }
    Gtk::SearchEntry& searchField() { return searchField_; }
    const Gtk::Label& statusLabel() const { return statusLabel_; }
    const Gtk::Button& previousButton() const { return previousButton_; }
    const Gtk::Button& nextButton() const { return nextButton_; }
    // Matches of the current text on the page, once counted; -1 before.
    int matchCount() const { return matchCount_; }

private:
    void find(const std::string& query, bool backwards) override;
    void clearHighlight() override;
    void updateControls();
    void showCurrentMatchStyle(bool shown);
    static void foundText(WebKitFindController*, guint, gpointer);
    static void failedToFind(WebKitFindController*, gpointer);
    static void countedMatches(WebKitFindController*, guint, gpointer);
    static void loadingChanged(GObject*, GParamSpec*, gpointer);

    QMWebView& webView_;
    FindSession session_{*this};
    Gtk::Overlay container_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::SearchEntry searchField_;
    Gtk::Label statusLabel_;
    Gtk::Button previousButton_, nextButton_, closeButton_;
    std::vector<SignalConnection> connections_;
    std::string engineQuery_;  // the text the engine searched last
    bool engineQueryValid_ = false;
    int matchCount_ = -1;
    int pendingCounts_ = 0;
    struct StyleSheetUnref {
        void operator()(WebKitUserStyleSheet* sheet) const { webkit_user_style_sheet_unref(sheet); }
    };
    std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref> currentMatchStyle_;  // count requests the engine has not answered yet
    bool updatingField_ = false;
    WeakAnchor<BrowserFindController> anchor_{this};
};

}  // namespace quenmar
