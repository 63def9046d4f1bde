#include "workspace/gtk/PlainWorkspaceLayout.h"

#include "foundation/Localization.h"

namespace quenmar {

PlainWorkspaceLayout::PlainWorkspaceLayout() {
    root_.set_name("workspace-plain-layout");
    sidebar_.set_size_request(kSidebarWidth, -1);
    sidebar_.set_hexpand(false);  // the new-tab button must not widen the list
    sidebar_.set_margin(6);
    newTab_.set_label(QM_TR("New Tab", "Workspace interface"));
    newTab_.set_name("workspace-new-tab");
    newTab_.set_hexpand(true);
    newTab_.signal_clicked().connect([this] {
        if (onNewTab) onNewTab();
    });
    header_.append(newTab_);
    header_.append(spinner_);
    sidebar_.append(header_);
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        if (applying_ || !row || !onSelect) return;
        const auto index = static_cast<std::size_t>(row->get_index());
        if (index < presentation_.tabs.size()) onSelect(presentation_.tabs[index].id);
    });
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    sidebar_.append(scroller_);
    pageSlot_.set_hexpand(true);
    pageSlot_.set_vexpand(true);
    root_.append(sidebar_);
    root_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    root_.append(pageSlot_);
}

void PlainWorkspaceLayout::attach(Gtk::Widget& page) {
    detachPage();
    page_ = &page;
    page.set_hexpand(true);
    page.set_vexpand(true);
    pageSlot_.append(page);
}

void PlainWorkspaceLayout::detachPage() {
    if (page_ && page_->get_parent() == &pageSlot_) pageSlot_.remove(*page_);
    page_ = nullptr;
}

void PlainWorkspaceLayout::setTabsVisible(bool visible) { sidebar_.set_visible(visible); }

void PlainWorkspaceLayout::apply(const WorkspacePresentation& presentation) {
    presentation_ = presentation;
    applying_ = true;
    while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
    for (const auto& tab : presentation.tabs) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        // The site icon, when one is known.
        if (tab.favicon && !tab.favicon->png.empty()) {
            auto bytes = Glib::Bytes::create(tab.favicon->png.data(), tab.favicon->png.size());
            try {
                auto* icon = Gtk::make_managed<Gtk::Image>(Gdk::Texture::create_from_bytes(bytes));
                icon->set_pixel_size(16);
                icon->set_name("workspace-tab-favicon");
                box->append(*icon);
            } catch (const Glib::Error&) {
            }
        }
        std::string prefix = tab.isPinned ? "📌 " : "";
        if (tab.isPrivate) prefix += QM_TR("Private", "Workspace interface") + std::string(" · ");
        auto* title = Gtk::make_managed<Gtk::Label>();
        title->set_text(prefix + (tab.isUnloaded ? "(" + tab.title + ")" : tab.title));  // plain text, never markup
        title->set_use_markup(false);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        title->set_xalign(0);
        title->set_hexpand(true);
        title->set_tooltip_text(tab.detail);
        box->append(*title);
        auto* close = Gtk::make_managed<Gtk::Button>("×");
        close->set_has_frame(false);
        const std::string id = tab.id;
        close->signal_clicked().connect([this, id] {
            if (onClose) onClose(id);
        });
        box->append(*close);
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_child(*box);
        row->set_name("workspace-tab-row");
        list_.append(*row);
        if (tab.id == presentation.selectedID) list_.select_row(*row);
    }
    applying_ = false;
}

void PlainWorkspaceLayout::updateWindowState(bool isFullScreen, bool, bool isBorderTransparent) {
    isFullScreen_ = isFullScreen;
    isBorderTransparent_ = isBorderTransparent;
    pageSlot_.set_margin(isBorderTransparent || isFullScreen ? 0 : 8);
}

LayoutSize PlainWorkspaceLayout::windowContentSize(LayoutSize pageSize) const {
    LayoutSize size = pageSize;
    if (areTabsVisible()) size.width += kSidebarWidth + 1;
    if (!isBorderTransparent_ && !isFullScreen_) {
        size.width += 32;
        size.height += 32;
    }
    return size;
}

void PlainWorkspaceLayout::setLoading(bool isLoading) {
    if (isLoading) spinner_.start();
    else spinner_.stop();
}

}  // namespace quenmar
