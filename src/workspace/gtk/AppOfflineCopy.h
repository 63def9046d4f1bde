#pragma once
// The offline copy of a single-site app window's entry page: stored after the entry page loads, shown
// in place of the error view when the network cannot be reached. The rules live in
// workspace/OfflineCopy.h; this side reads the web views.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/WeakReference.h"
#include "web/PageLoadError.h"
#include "workspace/OfflineCopy.h"

namespace quenmar {

class WorkspaceTab;

class AppOfflineCopy {
public:
    struct Window {
        bool isApp = false;
        bool isPopup = false;
        std::string appName;  // the app's bundle folder name
    };
    // Finds a tab of the window by id; null when it is gone.
    explicit AppOfflineCopy(std::function<WorkspaceTab*(const std::string&)> findTab);
    ~AppOfflineCopy();

    // After every finished load: which history items show the copy, then the capture of the entry page.
    void loadFinished(WorkspaceTab& tab, const Window& window);
    // Before the error view of a failed load; true when the copy is being shown instead.
    bool showCopy(WorkspaceTab& tab, const Window& window, const PageLoadError& error);
    bool showingCopy(const WorkspaceTab& tab) const;
    void forget(const std::string& tabID) { histories_.erase(tabID); }
    void addressLoaded(const std::string& tabID) {
        if (auto found = histories_.find(tabID); found != histories_.end()) found->second.addressLoaded();
    }

    // The app's folder under the data directory, by bundle folder name.
    std::function<std::optional<std::string>(const std::string&)> appFolder;

private:
    void capture(WorkspaceTab& tab, const Window& window);

    std::function<WorkspaceTab*(const std::string&)> findTab_;
    std::map<std::string, offline_copy::History> histories_;
    WeakAnchor<AppOfflineCopy> anchor_{this};
};

}  // namespace quenmar
