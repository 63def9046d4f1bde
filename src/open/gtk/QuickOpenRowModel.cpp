#include "open/gtk/QuickOpenRowModel.h"

namespace quenmar {
namespace {

struct RowItem {
    GObject parent;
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
};
struct RowModelClass {
    GObjectClass parent;
};

void qm_quick_open_row_model_list_init(GListModelInterface* iface);
G_DEFINE_TYPE_WITH_CODE(RowModel, qm_quick_open_row_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, qm_quick_open_row_model_list_init))

void qm_quick_open_row_model_finalize(GObject* object) {
    delete reinterpret_cast<RowModel*>(object)->rows;
    G_OBJECT_CLASS(qm_quick_open_row_model_parent_class)->finalize(object);
}
void qm_quick_open_row_model_class_init(RowModelClass* klass) { G_OBJECT_CLASS(klass)->finalize = qm_quick_open_row_model_finalize; }
void qm_quick_open_row_model_init(RowModel* model) { model->rows = new std::vector<QuickOpenRowRef>(); }

GType itemType(GListModel*) { return qm_quick_open_row_item_get_type(); }
guint itemCount(GListModel* list) { return static_cast<guint>(reinterpret_cast<RowModel*>(list)->rows->size()); }
gpointer itemAt(GListModel* list, guint position) {
    auto& rows = *reinterpret_cast<RowModel*>(list)->rows;
    if (position >= rows.size()) return nullptr;
    auto* item = static_cast<RowItem*>(g_object_new(qm_quick_open_row_item_get_type(), nullptr));
    item->row = new QuickOpenRowRef(rows[position]);
    return item;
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

void QuickOpenRowModel::setRows(std::vector<QuickOpenRowRef> rows) {
    auto& held = *reinterpret_cast<RowModel*>(model_)->rows;
    const auto splice = quickOpenSplice(held, rows);
    held = std::move(rows);
    if (splice.removed == 0 && splice.added == 0) return;
    g_list_model_items_changed(model(), static_cast<guint>(splice.position), static_cast<guint>(splice.removed), static_cast<guint>(splice.added));
}

QuickOpenRowRef QuickOpenRowModel::rowOf(GObject* item) {
    if (!item || !G_TYPE_CHECK_INSTANCE_TYPE(item, qm_quick_open_row_item_get_type())) return nullptr;
    auto* row = reinterpret_cast<RowItem*>(item)->row;
    return row ? *row : nullptr;
}

}  // namespace quenmar
