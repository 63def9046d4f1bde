#pragma once
// The one cell of the sidebar's Pinned, Tabs and History rows: icon, two lines of text and the trailing
// accessories (close, pin, camera, microphone, audio, picture in picture, shortcut badge, chevron). It
// changes no model: every action calls a closure its owner set.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/gtk/MenuPerOpening.h"
#include "workspace/chrome/gtk/WorkspaceAudioButton.h"
#include "workspace/chrome/gtk/WorkspaceCountdownBar.h"
#include "workspace/chrome/gtk/WorkspaceVolumeControl.h"
#include "workspace/sidebar/SidebarRowContent.h"
#include "workspace/sidebar/gtk/SidebarTabCellMenu.h"

namespace quenmar {

class SidebarTabRow;

class SidebarTabCell : public Gtk::Widget {
public:
    SidebarTabCell();
    ~SidebarTabCell() override;

    // Fills the cell for one row; a new key clears the hover.
    void configure(const sidebar::RowContent& content);
    void setShortcutNumber(std::optional<int> number);
    // The row view told about the hover (not owned).
    void setRow(SidebarTabRow* row);

    std::function<void()> onClose, onPin, onShowVolume, onTogglePictureInPicture, onToggleCamera, onToggleMicrophone,
        onOpenInNewTab;
    // The slider moved (value 0...1, still dragging); the volume control went away by itself.
    std::function<void(double, bool)> onChangeVolume;
    std::function<void()> onHideVolume;
    // What the context menu offers besides the buttons' actions.
    SidebarCellMenuActions menuActions;

    // A new menu for every request; nothing when it would have no item.
    std::optional<SidebarCellMenu> makeContextMenu() const;
    // Pops the menu up at a point of the cell; false when there is none.
    bool showContextMenu(double x, double y);
    // The menu of the latest opening until it has gone after closing.
    Gtk::PopoverMenu* contextMenu() { return menu_.menu(); }
    // The inline volume control while the volume is being adjusted.
    WorkspaceVolumeControl* volumeControl() { return volume_.get(); }
    WorkspaceAudioButton& audioButton() { return audioButton_; }

    const std::string& representedKey() const { return content_.key; }
    const sidebar::RowContent& content() const { return content_; }
    bool isHovered() const { return hovered_; }
    Gtk::Button& closeButton() { return closeButton_; }
    Gtk::Label& shortcutHint() { return shortcutHint_; }
    Gtk::Image& symbol() { return symbol_; }
    Gtk::Label& nameLabel() { return name_; }
    // The geometry last applied, in the cell's own coordinates with y upwards.
    const sidebar::CellLayout& layout() const { return layout_; }
    // Reads the hover from the pointer's current position.
    void refreshHover();
    // The same from a reading of the pointer over the cell's window (see pointerOverWindow).
    void refreshHover(const std::optional<std::pair<double, double>>& pointerOverWindow);
    // Whether the label's text runs past where it starts to fade and is drawn fading out.
    bool fadesOut(const Gtk::Label& label) const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void snapshotFaded(Gtk::Label& label, const Glib::RefPtr<Gtk::Snapshot>& snapshot);
    void setHovered(bool hovered);
    void syncHoverRow();
    void updateAccessoryVisibility();
    void setSymbolButton(Gtk::Button& button, const sidebar::ButtonLook& look);
    void setVolumeControlShown(bool shown);
    void showLiveVolume(double value);
    double volumeTextWidth() const;

    Gtk::Label name_, detail_;
    Gtk::Image symbol_;
    Gtk::Spinner spinner_;
    Gtk::Image privateIndicator_;
    Gtk::Button closeButton_, pinButton_, pictureInPictureButton_, microphoneButton_, cameraButton_;
    WorkspaceAudioButton audioButton_;
    Gtk::Image disclosure_;
    WorkspaceCountdownBar countdownBar_;
    Gtk::Label shortcutHint_;
    // Owned here so that its own destructor lets go of its slider before it is finalised.
    std::unique_ptr<WorkspaceVolumeControl> volume_;
    MenuPerOpening menu_{MenuLook::atPoint("sidebar-cell-menu")};

    sidebar::RowContent content_;
    bool hasContent_ = false;
    bool hovered_ = false;
    SidebarTabRow* row_ = nullptr;
    sidebar::CellLayout layout_;
};

}  // namespace quenmar
