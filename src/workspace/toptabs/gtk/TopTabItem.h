#pragma once
// One tab of the top strip: a capsule with the site icon (or a spinner), title and detail, a private
// lock, the Ctrl+digit badge, a close button shown under the pointer and the small media and capture
// buttons, with a "Tab Actions" list for those that do not fit. It never changes a model: the strip
// sets its callbacks. Points handed to the drag callbacks are in the coordinates of the item's root.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "foundation/gtk/MenuPerOpening.h"
#include "workspace/WorkspacePresentation.h"
#include "workspace/chrome/WindowDraggingRules.h"
#include "workspace/chrome/gtk/WorkspaceAudioButton.h"
#include "workspace/chrome/gtk/WorkspaceCountdownBar.h"
#include "workspace/toptabs/TopTabItemLayout.h"
#include "workspace/toptabs/TopTabPress.h"
#include "workspace/toptabs/gtk/TopTabItemAccess.h"

namespace quenmar {

class TopTabItem : public Gtk::Widget {
public:
    explicit TopTabItem(std::string id);
    ~TopTabItem() override;

    const std::string& id() const { return id_; }
    void update(const WorkspaceTabSummary& summary, bool isSelected, bool closesAfterUnload);
    void setShortcutNumber(std::optional<int> number);
    void setDragPreview(bool preview);
    void setSuspendsHover(bool suspends);
    // From where the pointer is now (after a reorder, or a layout under a still pointer).
    void setHovering(bool hovering);
    void resetDragState();

    bool isSelected() const { return isSelected_; }
    bool hovering() const { return hovering_; }
    bool isDragging() const { return press_.isDragging(); }
    bool isDragPreview() const { return isDragPreview_; }
    const WorkspaceTabSummary& summary() const { return summary_; }
    const toptabs::ItemLayout& itemLayout() const { return layout_; }
    Gtk::Button& closeButton() { return close_; }
    Gtk::Button& actionsButton() { return actions_; }
    Gtk::Popover* actionsList() { return actionsPopover_; }
    // The menu of the latest opening until it has gone after closing.
    Gtk::PopoverMenu* contextMenu() { return contextMenu_.menu(); }
    Gtk::Label& titleLabel() { return title_; }
    Gtk::Image& icon() { return icon_; }
    // The context menu at the item's middle, as a right click there would show it; false when empty.
    bool showMenu();

    std::function<void()> onSelect, onDoubleClick, onClose, onTogglePin, onShowVolume, onToggleCamera,
        onToggleMicrophone, onTogglePictureInPicture, onHoverChanged;
    std::function<bool(Point)> onBeginDrag;
    std::function<void(Point)> onMoveDrag;
    std::function<void(std::optional<Point>)> onEndDrag;  // nothing: cancelled
    // The shared tab menu for this tab; nothing: only the item's own entries.
    std::function<Glib::RefPtr<Gio::MenuModel>()> onMenu;
    // Whether whoever receives onClose handles it now; unset: onClose alone decides.
    std::function<bool()> closeOffered;
    bool offersClose() const { return onClose && (!closeOffered || closeOffered()); }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void build();
    void applyHover(bool wanted);
    void refreshAppearance();
    // Lays the item out again inside the strip's own layout pass.
    void relayout();
    // Setting an image, even to the same icon, queues a resize: never do it needlessly while allocating.
    void setActionsIcon(const Glib::ustring& name);
    void pressed(double x, double y);
    void moved(double x, double y);
    void released(double x, double y);
    void beginCancelWatch();
    void endCancelWatch();
    std::optional<Point> rootPoint(double x, double y);
    void showActionsList();
    void showContextMenu(double x, double y);
    Gtk::Button& buttonFor(toptabs::Accessory accessory);

    std::string id_;
    WorkspaceTabSummary summary_;
    bool isSelected_ = false, closesAfterUnload_ = false;
    bool isDragPreview_ = false, suspendsHover_ = false, hovering_ = false;
    std::optional<int> shortcutNumber_;
    toptabs::TabPress press_;
    int pressCount_ = 1;
    Point pressStart_;
    toptabs::ItemLayout layout_;

    Gtk::Image icon_;
    Gtk::Spinner spinner_;
    Gtk::Label title_, detail_, badge_;
    Gtk::Image privateIndicator_;
    Gtk::Button close_, camera_, microphone_, pictureInPicture_, actions_;
    WorkspaceAudioButton audio_;
    WorkspaceCountdownBar countdown_;
    Gtk::Popover* actionsPopover_ = nullptr;
    MenuPerOpening contextMenu_{MenuLook::atPoint("top-tab-context-menu")};

    Glib::RefPtr<Gtk::EventControllerKey> escapeWatch_;
    sigc::connection activeWatch_;
    TopTabItemAccess access_{*this};
};

}  // namespace quenmar
