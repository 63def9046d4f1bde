#pragma once
// The page actions of a browser window: which of them can act in the window's current state, the zoom
// steps, and the checks on indexes and numbers that reach the window from menus, shortcuts and pages.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

// What the enabling rules read of a window and its selected tab.
struct PageActionContext {
    bool isApp = false;
    bool isPopup = false;
    bool isGeneratedApp = false;
    bool selectedTabHasURL = false;  // the tab's own address, loaded or not
    bool webViewHasURL = false;      // the page web view has an address
    bool webViewHidden = true;
    bool canGoBack = false;
    bool canGoForward = false;
    bool isLoading = false;
    bool isWaitingForConnection = false;
    bool hasAttachedSheet = false;
    std::string currentAddressText;
    bool hasActiveLayout = false;
    bool isSidebarLayout = false;
    bool pictureInPictureTabFound = false;
    bool selectedTabHasVideo = false;
};

// Whether the window action of that name (without "win.") can act; unknown actions always can.
bool isPageActionEnabled(const std::string& action, const PageActionContext& context);

// The action names the window validates after every change.
const std::vector<std::string>& validatedPageActions();

// The picture-in-picture item's title: leaving when some tab floats its video, else entering.
std::string pictureInPictureTitle(bool pictureInPictureTabFound);

// Zoom steps of 0.1 from the view's own level, kept inside the range a page can still be read in; a level
// that is not a finite positive number starts again from 1.
inline constexpr double kZoomStep = 0.1;
inline constexpr double kMinimumZoom = 0.3;
inline constexpr double kMaximumZoom = 5.0;
double zoomedIn(double level);
double zoomedOut(double level);

// A tab position handed in from outside (a menu target, a page, an extension): nothing unless it names a tab.
std::optional<std::size_t> validTabIndex(long long index, std::size_t count);
// The select-tab shortcuts 1...9: numbers beyond the last tab pick the last one; nothing in an app window,
// for a number outside 1...9, or without tabs.
std::optional<std::size_t> tabIndexForNumber(long long number, std::size_t count, bool isApp);

}  // namespace quenmar
