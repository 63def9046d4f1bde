#pragma once
// The "Search or enter a website" panel over a window's content: a search card with the field and a
// results card listing the typed suggestion, pinned sites, saved links and history. The window opens
// the chosen entry and hides the panel; the panel never hides itself.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/QMItem.h"
#include "foundation/NotificationCenter.h"
#include "open/QuickOpenHistoryIndex.h"
#include "open/QuickOpenResults.h"

namespace quenmar {

class QuickOpenOverlay;

class QuickOpenPanel final : private QuickOpenHistoryObserver {
public:
    QuickOpenPanel();
    ~QuickOpenPanel();
    QuickOpenPanel(const QuickOpenPanel&) = delete;
    QuickOpenPanel& operator=(const QuickOpenPanel&) = delete;

    // Lays the panel, hidden, over the window's content.
    void attach(Gtk::Overlay& content);
    // Shows the text selected, ready to be typed over, with the rows it matches.
    void show(const std::optional<std::string>& text);
    void hide();
    bool isVisible() const;
    // The panel's view over the content once attached; its visibility is the panel's.
    Gtk::Widget* view() const;

    // The item of the selected row: what the window opens.
    const QMItemRef& selectedItem() const { return selectedItem_; }

    // The window opens the selected item; false when it could not (the panel beeps and stays).
    std::function<bool(const QMItemRef& item)> onChoose;
    // The person cancelled (Escape, a click outside the cards).
    std::function<void()> onCancel;
    // Where the prepared history comes from, set before attach; unset: the process's shared one.
    QuickOpenHistoryIndex* historyIndex = nullptr;

private:
    friend class QuickOpenOverlay;
    void build();
    void observeSources();
    void reloadSources();
    void historyPrepared();
    void quickOpenHistoryDidChange() override;
    QuickOpenSearchSettings searchSettings() const;
    void rebuild(bool preservingSelection);
    // Lists more of the rows a keystroke's search left for later; false once all are listed.
    bool listMoreRows();
    void select(int row);
    int selectedRow() const;
    void openSelection();
    void completeSelection();
    void cancel();
    bool handleKey(guint keyval, bool fromList);
    void showMenu(int row, double x, double y);
    void runMenuAction(const std::string& name);

    QuickOpenOverlay* overlay_ = nullptr;  // owned by the window's overlay once attached
    std::unique_ptr<struct QuickOpenWidgets> widgets_;
    QuickOpenIndex index_;
    QMItemRef selectedItem_;
    QuickOpenRowRef contextRow_;
    std::vector<ObserverToken> observations_;
    sigc::connection startPreparing_;
    // Rebuilds the rows on an edit of the field; held off while a completion fills it.
    sigc::connection textEdited_;
};

}  // namespace quenmar
