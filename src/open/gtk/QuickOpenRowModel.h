#pragma once
// The list model of the quick-open rows. It holds the rows themselves and makes an item object only
// when the list asks for a row on screen; a new set of rows is announced as one splice of the rows
// that changed, so that a keystroke over a long history never rebuilds the list.
#include <gio/gio.h>

#include <vector>

#include "open/QuickOpenResults.h"

namespace quenmar {

class QuickOpenRowModel {
public:
    QuickOpenRowModel();
    ~QuickOpenRowModel();
    QuickOpenRowModel(const QuickOpenRowModel&) = delete;
    QuickOpenRowModel& operator=(const QuickOpenRowModel&) = delete;

    GListModel* model() const;
    void setRows(const std::vector<QuickOpenRowRef>& rows);
    const std::vector<QuickOpenRowRef>& rows() const;

    // The row an item object of this model stands for; null for any other object.
    static QuickOpenRowRef rowOf(GObject* item);

private:
    GObject* model_;
};

}  // namespace quenmar
