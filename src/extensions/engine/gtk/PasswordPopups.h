#pragma once
// The password manager's popups at page fields: pending requests (one per extension) that wait for the
// field's rectangle, and the one AutoFill panel on screen in the whole browser. A request or panel is
// good only for the page and address it was made for: the page starting to load or changing its
// address voids the request and closes the panel.
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/PasswordFieldAnchor.h"
#include "extensions/engine/gtk/PasswordAutoFillPanel.h"
#include "foundation/GObjectPtr.h"
#include "foundation/Result.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class PasswordPopups {
public:
    // What the popups need of the engine.
    struct Environment {
        std::function<WebKitWebView*()> currentPage;  // the selected tab's page of the front browser window
        std::function<bool(WebKitWebView*)> isTab;    // still one of the engine's tabs
        std::function<bool(const std::string& recordId)> isActive;  // loaded and still the shipped password manager
        // The private-tab rule: false when the page is private and the extension has no private access.
        std::function<bool(const std::string& recordId, WebKitWebView* page)> mayShowOn;
        std::function<GObjectPtr<WebKitWebView>(const std::string& recordId)> makeView;
    };
    using Done = std::function<void(Status)>;

    explicit PasswordPopups(Environment environment);
    ~PasswordPopups();
    PasswordPopups(const PasswordPopups&) = delete;
    PasswordPopups& operator=(const PasswordPopups&) = delete;

    // The extension asks for its popup at the focused field of the current page.
    void request(const std::string& recordId, const std::string& baseURL, const std::string& popupURL,
                 std::optional<PasswordPairingSource> pairing, Done done);
    // Shows the popup at the field: the pending request's, else the focused field found now.
    void present(const std::string& recordId, const std::string& baseURL, const std::string& popupURL, Done done);

    bool isVisible(const std::string& recordId) const;
    // The focus commands of the popup page; false when there is no visible panel of the extension on the
    // current, unchanged page.
    nlohmann::json prepareFieldFocus(const std::string& recordId);
    bool restorePopupFocus(const std::string& recordId);

    // Drops the extension's requests and closes its panel.
    void close(const std::string& recordId);
    void closeAll();
    // Closes the extension's panel when it lies on a page it may no longer see.
    void closeWhereNotAllowed(const std::string& recordId);

    // The extension's panel on screen (tests); nullptr when none is.
    PasswordAutoFillPanel* panel(const std::string& recordId) const;

private:
    struct Navigation;
    struct Request {
        WebKitWebView* source = nullptr;
        std::shared_ptr<Navigation> navigation;
        std::optional<PasswordAnchorRect> anchor;
        std::optional<PasswordPairingSource> pairing;
    };
    struct Popup {
        WebKitWebView* source = nullptr;
        std::unique_ptr<PasswordAutoFillPanel> panel;
        std::shared_ptr<Navigation> navigation;
        std::optional<PasswordPairingSource> pairing;
    };

    std::shared_ptr<Navigation> watch(WebKitWebView* page);
    void findAnchor(WebKitWebView* page, const std::string& baseURL, std::function<void(std::optional<PasswordAnchorRect>)> done);
    void show(const std::string& recordId, const std::string& popupURL, WebKitWebView* page, std::optional<std::string> address,
              PasswordAnchorRect anchor, Done done);
    Popup* visiblePopupOnCurrentPage(const std::string& recordId);

    Environment environment_;
    std::map<std::string, Request> requests_;
    std::map<std::string, Popup> popups_;
    WeakAnchor<PasswordPopups> anchor_{this};
};

}  // namespace quenmar
