#pragma once
// The tab rows a window's sidebar shows, as the user sees them: the cells on screen, top to bottom.
#include <gtkmm.h>

#include <algorithm>
#include <vector>

#include "workspace/sidebar/gtk/SidebarTabCell.h"

namespace quenmar::test {

inline std::vector<SidebarTabCell*> visibleTabCells(Gtk::Widget& root) {
    std::vector<std::pair<double, SidebarTabCell*>> found;
    std::vector<Gtk::Widget*> pending{&root};
    while (!pending.empty()) {
        auto* widget = pending.back();
        pending.pop_back();
        if (auto* cell = dynamic_cast<SidebarTabCell*>(widget); cell && cell->is_drawable() && cell->get_width() > 0) {
            double x = 0, y = 0;
            if (cell->translate_coordinates(root, 0, 0, x, y)) found.emplace_back(y, cell);
        }
        for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling()) pending.push_back(child);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SidebarTabCell*> cells;
    for (const auto& [y, cell] : found) cells.push_back(cell);
    return cells;
}

}  // namespace quenmar::test
