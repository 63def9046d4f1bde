/*
 * Wraps a popup page in a widget that asks GTK for a size set from outside. setPopupPageSize()
 * stores the size and queues a layout; measuring then reports it, raised to the page's minimum,
 * and allocation gives the whole area to the page. The page is the frame's first child and is
 * released when the frame is disposed.
 */
#include "extensions/engine/gtk/PopupPageFrame.h"

#include <algorithm>

namespace quenmar {
namespace {

struct PopupPageFrame {
    // Must stay the first member, because GObject treats a pointer to the frame as a pointer to
    // its parent type.
    GtkWidget parent;
    int width;
    int height;
};
struct PopupPageFrameClass {
    GtkWidgetClass parent;
};

G_DEFINE_TYPE(PopupPageFrame, popup_page_frame, GTK_TYPE_WIDGET)

PopupPageFrame* popupPageFrameOf(gpointer widget) { return G_TYPE_CHECK_INSTANCE_CAST(widget, popup_page_frame_get_type(), PopupPageFrame); }

void popup_page_frame_init(PopupPageFrame* frame) {
    frame->width = 1;
    frame->height = 1;
}

// GTK expects a widget to drop its children before it is finalized. Dispose may run more than
// once; the loop then finds no child.
void popupPageFrameDispose(GObject* object) {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) gtk_widget_unparent(child);
    G_OBJECT_CLASS(popup_page_frame_parent_class)->dispose(object);
}

void popupPageFrameMeasure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minimumBaseline,
                           int* naturalBaseline) {
    const auto* frame = popupPageFrameOf(widget);
    int chosen = orientation == GTK_ORIENTATION_HORIZONTAL ? frame->width : frame->height;
    // Never less than the page itself cannot do without, or GTK would be asked to squeeze it.
    if (GtkWidget* page = gtk_widget_get_first_child(widget)) {
        int pageMinimum = 0;
        // Asks for the minimum without a limit on the other side (-1). A stored width of 300 with
        // a page minimum of 320 gives 320.
        gtk_widget_measure(page, orientation, -1, &pageMinimum, nullptr, nullptr, nullptr);
        chosen = std::max(chosen, pageMinimum);
    }
    *minimum = *natural = chosen;
    *minimumBaseline = *naturalBaseline = -1;
}

void popupPageFrameAllocate(GtkWidget* widget, int width, int height, int baseline) {
    if (GtkWidget* page = gtk_widget_get_first_child(widget)) gtk_widget_allocate(page, width, height, baseline, nullptr);
}

gboolean popupPageFrameGrabFocus(GtkWidget* widget) {
    GtkWidget* page = gtk_widget_get_first_child(widget);
    return page ? gtk_widget_grab_focus(page) : FALSE;
}

void popup_page_frame_class_init(PopupPageFrameClass* frameClass) {
    G_OBJECT_CLASS(frameClass)->dispose = popupPageFrameDispose;
    auto* widgetClass = GTK_WIDGET_CLASS(frameClass);
    widgetClass->measure = popupPageFrameMeasure;
    widgetClass->size_allocate = popupPageFrameAllocate;
    widgetClass->grab_focus = popupPageFrameGrabFocus;
}

}  // namespace

// Parenting makes the frame hold the page. The frame itself is returned with a floating reference,
// which the container it is put in takes over.
GtkWidget* makePopupPageFrame(GtkWidget* page) {
    GtkWidget* frame = GTK_WIDGET(g_object_new(popup_page_frame_get_type(), nullptr));
    gtk_widget_set_name(frame, "extension-popup-page");
    gtk_widget_set_parent(page, frame);
    return frame;
}

void setPopupPageSize(GtkWidget* frame, int width, int height) {
    auto* self = popupPageFrameOf(frame);
    // Zero or negative sizes become 1, the same as the starting size.
    self->width = std::max(1, width);
    self->height = std::max(1, height);
    gtk_widget_queue_resize(frame);
}

}  // namespace quenmar
