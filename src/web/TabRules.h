#pragma once
// The address and title a tab shows, from what the tab and its page know.
#include <optional>
#include <string>

namespace quenmar {

struct TabFacts {
    std::optional<std::string> pendingURL;
    std::optional<std::string> failedNavigationURL;
    std::optional<std::string> webViewURL;  // nothing for a view that shows no page yet
    std::string address;
    std::optional<std::string> pageTitle;
    std::optional<std::string> restoredTitle;
    bool isUnloaded = false;
    bool hasLoadError = false;
    bool isPrivate = false;
};

std::optional<std::string> tabURL(const TabFacts& facts);
std::string tabTitle(const TabFacts& facts);
// The new address text, or nothing to keep the current one.
std::optional<std::string> updatedTabAddress(const TabFacts& facts);

}  // namespace quenmar
