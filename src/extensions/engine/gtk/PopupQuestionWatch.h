#pragma once
// Keeps an action popup open while a question (a modal window: a consent, a permission request, a file
// chooser) is on screen. A popover that hides itself on outside clicks holds the pointer, so the first
// click on the question would close the popup and be lost; while a question shows, the popup is shown
// without that, below the question, and it takes the pointer back once the question is answered.
#include <gtkmm.h>

#include <vector>

#include "foundation/GObjectPtr.h"

namespace quenmar {

class PopupQuestionWatch {
public:
    explicit PopupQuestionWatch(Gtk::Popover& popover);
    PopupQuestionWatch(const PopupQuestionWatch&) = delete;
    PopupQuestionWatch& operator=(const PopupQuestionWatch&) = delete;

    // While the popover is shown again in the other mode: the "closed" it emits is no dismissal.
    bool isReshowing() const { return reshowing_; }

private:
    static void toplevelsChanged(GListModel* list, guint position, guint removed, guint added, gpointer self);
    static void visibilityChanged(GtkWidget*, GParamSpec*, gpointer self);
    void watch(GListModel* list, guint from, guint count);
    void update();
    void reshow(bool autohide);

    Gtk::Popover& popover_;
    std::vector<SignalConnection> signals_;
    bool reshowing_ = false;
};

}  // namespace quenmar
