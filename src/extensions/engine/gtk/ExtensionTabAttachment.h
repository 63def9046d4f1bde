#pragma once
// The browser's tabs as the engine knows them: the id each tab's web view gets, the loaded extensions'
// bindings in its content manager, and what goes when a view navigates or goes away.
#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "extensions/engine/gtk/LoadedExtension.h"

namespace quenmar {

class WebExtensionEngine;

class ExtensionTabAttachment {
public:
    explicit ExtensionTabAttachment(WebExtensionEngine& engine) : engine_(engine) {}
    ~ExtensionTabAttachment();
    ExtensionTabAttachment(const ExtensionTabAttachment&) = delete;
    ExtensionTabAttachment& operator=(const ExtensionTabAttachment&) = delete;

    void attach(WebKitWebView* view, bool isPrivate);
    // Binds a newly ready extension to every tab it may run in.
    void installInTabs(LoadedExtension& extension);
    // The extension's private-tab bindings follow its private access.
    void privateAccessChanged(LoadedExtension& extension, bool allowed);
    // A view of the engine (tab, page or background) went away, or a new document came into it.
    void forgetView(WebKitWebView* view);
    void viewCommitted(WebKitWebView* view);
    // Forgets the view when it goes away (extension pages shown outside tabs).
    void forgetWhenGone(WebKitWebView* view);

    bool isTab(WebKitWebView* view) const { return tabs_.count(view) > 0; }
    bool isPrivateTab(WebKitWebView* view) const;
    std::optional<std::int64_t> tabIdOf(WebKitWebView* view) const;
    WebKitWebView* tabView(std::int64_t tabId) const;

private:
    struct Tab {
        std::int64_t id = 0;
        bool isPrivate = false;
        gulong committed = 0;  // the view's handler; the view goes before the tab record
    };
    static void weakTabGone(gpointer self, GObject* gone);

    WebExtensionEngine& engine_;
    std::map<WebKitWebView*, Tab> tabs_;
    std::int64_t nextTabId_ = 1;
};

}  // namespace quenmar
