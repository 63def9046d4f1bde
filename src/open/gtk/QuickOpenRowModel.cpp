/*
 * Implements GListModel over a plain vector of rows, with one GObject type for the model and
 * another for the items it hands out. The model holds two parallel vectors, the rows and the item
 * objects made for them, which must stay the same length. New rows enter through setRows, which
 * changes both vectors by one splice and then announces it; a listening view reads the new state
 * back through the interface functions, where items are made on first request. rowOf leads back
 * from an item to its row.
 */
#include "open/gtk/QuickOpenRowModel.h"

namespace quenmar {
namespace {

struct RowItem {
    GObject parent;
    // Owned by the item and freed in finalize. A pointer, because GObject allocates the struct as
    // raw zeroed memory and runs no C++ constructor or destructor for members.
    QuickOpenRowRef* row;
};
struct RowItemClass {
    GObjectClass parent;
};

G_DEFINE_TYPE(RowItem, qm_quick_open_row_item, G_TYPE_OBJECT)

void qm_quick_open_row_item_finalize(GObject* object) {
    delete reinterpret_cast<RowItem*>(object)->row;
    G_OBJECT_CLASS(qm_quick_open_row_item_parent_class)->finalize(object);
}
void qm_quick_open_row_item_class_init(RowItemClass* klass) { G_OBJECT_CLASS(klass)->finalize = qm_quick_open_row_item_finalize; }
void qm_quick_open_row_item_init(RowItem* item) { item->row = nullptr; }

struct RowModel {
    GObject parent;
    std::vector<QuickOpenRowRef>* rows;
    // The item object of each row once the list asked for it (null until then). The list view keeps a
    // row's widget bound only while get_item answers the same object: new objects on every call made
    // it rebind every row on screen whenever rows above them came or went.
    std::vector<GObject*>* items;
};
struct RowModelClass {
    GObjectClass parent;
};

void qm_quick_open_row_model_list_init(GListModelInterface* iface);
G_DEFINE_TYPE_WITH_CODE(RowModel, qm_quick_open_row_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, qm_quick_open_row_model_list_init))

void qm_quick_open_row_model_finalize(GObject* object) {
    auto* model = reinterpret_cast<RowModel*>(object);
    // Gives up the model's own references only: an item still held elsewhere lives on with its own
    // copy of the row.
    for (auto* item : *model->items)
        if (item) g_object_unref(item);
    delete model->items;
    delete model->rows;
    G_OBJECT_CLASS(qm_quick_open_row_model_parent_class)->finalize(object);
}
void qm_quick_open_row_model_class_init(RowModelClass* klass) { G_OBJECT_CLASS(klass)->finalize = qm_quick_open_row_model_finalize; }
void qm_quick_open_row_model_init(RowModel* model) {
    model->rows = new std::vector<QuickOpenRowRef>();
    model->items = new std::vector<GObject*>();
}

GType itemType(GListModel*) { return qm_quick_open_row_item_get_type(); }
guint itemCount(GListModel* list) { return static_cast<guint>(reinterpret_cast<RowModel*>(list)->rows->size()); }
gpointer itemAt(GListModel* list, guint position) {
    auto* model = reinterpret_cast<RowModel*>(list);
    auto& rows = *model->rows;
    // A position past the end must answer null. The check also guards the index into items, which
    // is as long as rows.
    if (position >= rows.size()) return nullptr;
    auto& cached = (*model->items)[position];
    if (!cached) {
        auto* item = static_cast<RowItem*>(g_object_new(qm_quick_open_row_item_get_type(), nullptr));
        item->row = new QuickOpenRowRef(rows[position]);
        cached = G_OBJECT(item);
    }
    // The caller of get_item receives a reference of its own, besides the one the cache keeps.
    return g_object_ref(cached);
}
void qm_quick_open_row_model_list_init(GListModelInterface* iface) {
    iface->get_item_type = itemType;
    iface->get_n_items = itemCount;
    iface->get_item = itemAt;
}

}  // namespace

QuickOpenRowModel::QuickOpenRowModel() : model_(G_OBJECT(g_object_new(qm_quick_open_row_model_get_type(), nullptr))) {}

QuickOpenRowModel::~QuickOpenRowModel() { g_object_unref(model_); }

GListModel* QuickOpenRowModel::model() const { return G_LIST_MODEL(model_); }

const std::vector<QuickOpenRowRef>& QuickOpenRowModel::rows() const { return *reinterpret_cast<RowModel*>(model_)->rows; }

void QuickOpenRowModel::setRows(const std::vector<QuickOpenRowRef>& rows) {
    auto& held = *reinterpret_cast<RowModel*>(model_)->rows;
    const auto splice = quickOpenSplice(held, rows);
    // Spliced in place: the buffers stay (see QuickOpenIndex::results).
    const auto at = static_cast<std::ptrdiff_t>(splice.position);
    const auto from = rows.begin() + at;
    // erase answers where the gap is, and the insert fills it from the same index of the new rows:
    // with position 2, removed 1 and added 3, held row 2 goes and new rows 2, 3 and 4 take its
    // place.
    held.insert(held.erase(held.begin() + at, held.begin() + at + static_cast<std::ptrdiff_t>(splice.removed)), from,
                from + static_cast<std::ptrdiff_t>(splice.added));
    // Rows outside the splice keep their item objects; rows inside it get new ones when asked.
    auto& items = *reinterpret_cast<RowModel*>(model_)->items;
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(splice.position);
    const auto last = first + static_cast<std::ptrdiff_t>(splice.removed);
    for (auto it = first; it != last; ++it)
        if (*it) g_object_unref(*it);
    // Null placeholders keep items in step with rows until itemAt fills them.
    items.insert(items.erase(first, last), splice.added, nullptr);
    if (splice.removed == 0 && splice.added == 0) return;
    // Comes last, because handlers may ask for the count and the items from within the signal and
    // must find both vectors finished.
    g_list_model_items_changed(model(), static_cast<guint>(splice.position), static_cast<guint>(splice.removed), static_cast<guint>(splice.added));
}

QuickOpenRowRef QuickOpenRowModel::rowOf(GObject* item) {
    // The type check has to precede the cast, which itself checks nothing.
    if (!item || !G_TYPE_CHECK_INSTANCE_TYPE(item, qm_quick_open_row_item_get_type())) return nullptr;
    auto* row = reinterpret_cast<RowItem*>(item)->row;
    return row ? *row : nullptr;
}

}  // namespace quenmar
