#pragma once
// Pixel work for app icons: images into icns data, icns data into textures, widgets into PNG.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "foundation/Result.h"

namespace quenmar::app_icon_images {

// Ten square PNG images (16 to 1024 pixels), the image scaled to fit and centred on transparency.
Result<std::string> icnsData(GdkPixbuf* image);
Result<std::string> icnsData(GdkTexture* image);

// The largest image of icns data; nothing when it holds no readable image.
GdkTexture* newTextureFromIcns(const std::string& icnsBytes);

// The widget's current rendering as PNG bytes; nothing when it is not realised or draws nothing.
std::optional<std::string> pngSnapshot(GtkWidget* widget);

}  // namespace quenmar::app_icon_images
