#pragma once
// Reports the preferred size of a popup page (its content's scroll size, in CSS pixels) at first and
// whenever the content resizes, from a script world of its own. Stops when the watch goes.
#include <webkit/webkit.h>

#include <functional>
#include <memory>

#include "foundation/GObjectPtr.h"

namespace quenmar {

class PopupSizeWatch {
public:
    // Call before the page loads.
    PopupSizeWatch(WebKitWebView* view, std::function<void(int width, int height)> sized);
    PopupSizeWatch(const PopupSizeWatch&) = delete;
    PopupSizeWatch& operator=(const PopupSizeWatch&) = delete;

private:
    std::function<void(int, int)> sized_;
    SignalConnection signal_;
};

}  // namespace quenmar
