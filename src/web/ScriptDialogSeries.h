#pragma once
// The dialogs one page shows in a row (alert, confirm, prompt). From the third on, each offers to stop
// the page's dialogs; once the person accepts, the page's later dialogs are answered at once, as
// cancelled, until the tab shows another page.
#include <cstddef>

namespace quenmar {

class ScriptDialogSeries {
public:
    static constexpr std::size_t dialogsBeforeOffer = 2;

    // Whether the page may show the dialog it asks for now.
    bool isStopped() const { return stopped_; }
    // The page shows a dialog: whether it offers to stop the page's dialogs.
    bool willShow() { return ++shown_ > dialogsBeforeOffer; }
    // The dialog was answered, with the offer accepted or not.
    void answered(bool stopsDialogs) {
        if (stopsDialogs) stopped_ = true;
    }
    // The tab shows another page: it starts anew.
    void pageChanged() {
        shown_ = 0;
        stopped_ = false;
    }

private:
    std::size_t shown_ = 0;
    bool stopped_ = false;
};

}  // namespace quenmar
