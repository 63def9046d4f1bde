/*
 * Converts pictures to and from ICNS icon data and takes PNG pictures of widgets. icnsData() draws
 * the source once for each icon slot, encodes every drawing as PNG and packs them together;
 * newTextureFromIcns() goes the other way, starting from the largest PNG inside. pngSnapshot() is
 * independent of both and needs a widget that has a renderer. GLib objects sit in owning pointers,
 * so the many early returns release them.
 */
#include "data/gtk/AppIconImages.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "data/GeneratedAppBundle.h"
#include "data/IcnsFile.h"

namespace quenmar::app_icon_images {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// GBytes is not a GObject and has its own reference count, so it needs a separate deleter.
struct BytesUnref {
    void operator()(GBytes* bytes) const {
        if (bytes) g_bytes_unref(bytes);
    }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

Result<std::string> encodePng(GdkPixbuf* pixbuf, int scale) {
    gchar* buffer = nullptr;
    gsize size = 0;
    // The density tells readers the intended size: at scale 2 it is 144 dpi, so 64 pixels stand
    // for 32 points.
    const std::string dpi = std::to_string(72 * scale);
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, "x-dpi", dpi.c_str(), "y-dpi", dpi.c_str(), nullptr)) {
        return GeneratedAppBundle::makeFailure(GeneratedAppBundle::Failure::iconEncoding);
    }
    // Copied because the buffer belongs to GLib and must be released with g_free().
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

}  // namespace

Result<std::string> icnsData(GdkPixbuf* image) {
    using GeneratedAppBundle::Failure;
    // Refusing empty pictures also keeps the scale factor below from dividing by zero.
    if (!image || gdk_pixbuf_get_width(image) <= 0 || gdk_pixbuf_get_height(image) <= 0) {
        return GeneratedAppBundle::makeFailure(Failure::invalidImage);
    }
    // Held as doubles so that pixels / width keeps its fraction; as integers, 16 / 1000 would be
    // 0.
    const double width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    std::vector<icns::Image> images;
    for (const auto& slot : icns::appIconSlots()) {
        const int pixels = slot.pixels();
        ObjectPtr<GdkPixbuf> canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, pixels, pixels));
        if (!canvas) return GeneratedAppBundle::makeFailure(Failure::iconEncoding);
        // A new pixbuf has undefined contents, and the drawing may not cover the whole square, so
        // the rest must be cleared to transparent first.
        gdk_pixbuf_fill(canvas.get(), 0x00000000);
        // The smaller ratio makes the whole picture fit. A 200 by 100 picture in a 64-pixel slot
        // gets min(0.32, 0.64) = 0.32, is drawn 64 by 32, and starts at x 0, y 16.
        const double factor = std::min(pixels / width, pixels / height);
        const double drawnWidth = width * factor, drawnHeight = height * factor;
        const double x = (pixels - drawnWidth) / 2, y = (pixels - drawnHeight) / 2;
        // The drawn area on whole pixels; the picture keeps its exact scale and offset inside it.
        const int left = std::clamp(static_cast<int>(std::floor(x)), 0, pixels - 1);
        const int top = std::clamp(static_cast<int>(std::floor(y)), 0, pixels - 1);
        // The lower limit of left + 1 keeps the area at least one pixel wide, even for a very thin
        // picture. It never exceeds pixels, because left is at most pixels - 1.
        const int right = std::clamp(static_cast<int>(std::ceil(x + drawnWidth)), left + 1, pixels);
        const int bottom = std::clamp(static_cast<int>(std::ceil(y + drawnHeight)), top + 1, pixels);
        gdk_pixbuf_scale(image, canvas.get(), left, top, right - left, bottom - top, x, y, factor, factor, GDK_INTERP_HYPER);
        QM_TRY(auto png, encodePng(canvas.get(), slot.scale));
        images.push_back({slot.type, std::move(png)});
    }
    auto bytes = icns::write(images);
    // Checks for the 8-byte ICNS header, which starts with "icns", so that a failed or malformed
    // result ends as an encoding failure.
    if (!bytes || bytes->size() < 8 || bytes->compare(0, 4, "icns") != 0) return GeneratedAppBundle::makeFailure(Failure::iconEncoding);
    return bytes;
}

Result<std::string> icnsData(GdkTexture* image) {
    if (!image) return GeneratedAppBundle::makeFailure(GeneratedAppBundle::Failure::invalidImage);
    // If the conversion gives null, the overload for pixbufs reports it as an invalid image.
    ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_get_from_texture(image));
    return icnsData(pixbuf.get());
}

// The caller owns the returned texture and must unref it. Null means there was no PNG inside or it
// could not be decoded.
GdkTexture* newTextureFromIcns(const std::string& icnsBytes) {
    const auto png = icns::largestPng(icnsBytes);
    if (!png) return nullptr;
    // g_bytes_new() copies the data, so the bytes do not depend on the local PNG string.
    BytesPtr bytes(g_bytes_new(png->data(), png->size()));
    return gdk_texture_new_from_bytes(bytes.get(), nullptr);
}

// The picture is as large as the widget in logical pixels: a 300 by 200 widget gives a 300 by 200
// PNG, whatever the display's scale.
std::optional<std::string> pngSnapshot(GtkWidget* widget) {
    if (!widget || !gtk_widget_get_realized(widget)) return std::nullopt;
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return std::nullopt;
    ObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(widget));
    ObjectPtr<GtkSnapshot> snapshot(gtk_snapshot_new());
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot.get()), width, height);
    // This call consumes the snapshot's reference, hence release(); with get() it would be
    // released twice. A widget that draws nothing yields no node.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot.release());
    if (!node) return std::nullopt;
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer) {
        // Render nodes are not GObjects, so this one is released by hand on both ways out.
        gsk_render_node_unref(node);
        return std::nullopt;
    }
    // Fixes the rendered area to the widget's own rectangle, so drawing outside it, such as a
    // shadow, is cut off.
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    ObjectPtr<GdkTexture> texture(gsk_renderer_render_texture(renderer, node, &bounds));
    gsk_render_node_unref(node);
    if (!texture) return std::nullopt;
    BytesPtr png(gdk_texture_save_to_png_bytes(texture.get()));
    if (!png) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png.get(), &size));
    // Copied into a string because the PNG bytes are released on return.
    return std::string(data, size);
}

}  // namespace quenmar::app_icon_images
