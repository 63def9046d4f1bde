#pragma once
// Keeps an action popup alive while a question it raised (a modal window: a consent, a permission request,
// a file chooser) is on screen. A popover that hides itself on outside clicks holds the pointer, so the
// first click on the question would close the popup and be lost; and a popup stays above every window a
// window manager places, so it would cover the question. The popup steps aside while the question is up
// (its page stays, waiting for the answer) and comes back once the question is answered.
#include <gtkmm.h>

#include <vector>

#include "foundation/GObjectPtr.h"

namespace quenmar {

class PopupQuestionWatch {
public:
    explicit PopupQuestionWatch(Gtk::Popover& popover);
    PopupQuestionWatch(const PopupQuestionWatch&) = delete;
    PopupQuestionWatch& operator=(const PopupQuestionWatch&) = delete;

    // While the popup steps aside: the "closed" it emits is no dismissal.
    bool isSteppingAside() const { return stepping_; }

private:
    static void toplevelsChanged(GListModel* list, guint position, guint removed, guint added, gpointer self);
    static void windowChanged(gpointer self);
    void watch(GListModel* list, guint from, guint count);
    void update();

    Gtk::Popover& popover_;
    std::vector<SignalConnection> signals_;
    bool stepping_ = false;
    bool aside_ = false;
};

}  // namespace quenmar
