#pragma once
// Puts the extensions' context-menu items into the right-click menu of each tab. A small script in a
// world of its own tells, as the menu opens, what the page's hit test cannot: the selected text and
// the frame clicked in.
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/api/ContextMenuMatching.h"
#include "foundation/GObjectPtr.h"

namespace quenmar {

class ExtensionContextMenus {
public:
    struct Environment {
        std::function<ExtensionContextMenuItems*()> items;
        std::function<std::string(const std::string& recordId)> name;
        std::function<bool(const std::string& recordId)> allowedInPrivate;
        // The user chose an item: the onClicked info for the tab shown in the view.
        std::function<void(const std::string& recordId, WebKitWebView* view, const nlohmann::json& info)> clicked;
    };

    explicit ExtensionContextMenus(Environment environment);
    ~ExtensionContextMenus();
    ExtensionContextMenus(const ExtensionContextMenus&) = delete;
    ExtensionContextMenus& operator=(const ExtensionContextMenus&) = delete;

    void attach(WebKitWebView* view, bool isPrivate);
    // The view went away; its content manager may stay and is left clean.
    void forget(WebKitWebView* view);

private:
    struct Tab;
    void opening(Tab& tab, WebKitContextMenu* menu, WebKitHitTestResult* hit);
    void reported(Tab& tab, JSCValue* value);
    void choose(const std::string& recordId, const nlohmann::json& id, const ContextMenuTarget& target, WebKitWebView* view);

    Environment environment_;
    std::map<WebKitWebView*, std::unique_ptr<Tab>> tabs_;
    // Menu actions outlive nothing they point to: they check this first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quenmar
