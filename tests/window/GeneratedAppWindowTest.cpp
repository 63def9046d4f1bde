/*
 * Checks how icon pictures become ICNS data, a texture or a PNG, and then that an installed
 * generated app really starts. The image tests decode the produced bytes again and look at sizes
 * and single pixels. The last test installs a copy of the built bundle into a temporary folder and
 * runs it as a child process. It takes a folder the child creates as the sign of a successful
 * start, then ends and reaps the child.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "data/GeneratedAppBundle.h"
#include "data/IcnsFile.h"
#include "data/gtk/AppIconImages.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// Returns a picture the caller must unref, or null if the loader could make none of the bytes.
// Loader errors are not reported separately, so callers check the result.
GdkPixbuf* decodePng(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf. Without this extra reference the picture would go away with the
    // loader.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// Needs 8-bit RGBA, where alpha is the fourth byte of a pixel; without an alpha channel, offset 3
// would hit the next pixel. Rows may be padded, so the row offset uses the rowstride and not width
// times channels. Row 0 is the top.
int alphaAt(GdkPixbuf* pixbuf, int x, int y) {
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    return pixels[y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf) + 3];
}

TEST(AppIconImages, WideImageIsCentredInTenSquares) {
    GdkPixbuf* wide = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 300, 100);
    // The colour is packed as RGBA, so this is opaque red. Alpha 255 then marks the picture and 0
    // the empty space around it.
    gdk_pixbuf_fill(wide, 0xFF0000FF);
    auto data = app_icon_images::icnsData(wide);
    g_object_unref(wide);
    ASSERT_TRUE(data.ok()) << data.error().message;
    auto images = icns::read(*data);
    ASSERT_TRUE(images.ok());
    ASSERT_EQ(images->size(), 10u);
    for (std::size_t i = 0; i < images->size(); ++i) {
        // Images are matched to slots by index, so this also checks that they are read back in
        // slot order.
        const int pixels = icns::appIconSlots()[i].pixels();
        GdkPixbuf* image = decodePng((*images)[i].data);
        ASSERT_TRUE(image);
        EXPECT_EQ(gdk_pixbuf_get_width(image), pixels);
        EXPECT_EQ(gdk_pixbuf_get_height(image), pixels);
        // At 64 pixels the 3:1 picture is about 21 rows high, from about row 21 to row 42, which
        // leaves rows 2 and 61 empty. Smaller images are checked for their size only.
        if (pixels >= 64) {
            EXPECT_EQ(alphaAt(image, pixels / 2, 2), 0) << pixels;               // nothing above the picture
            EXPECT_EQ(alphaAt(image, pixels / 2, pixels - 3), 0) << pixels;      // nor below it
            EXPECT_EQ(alphaAt(image, pixels / 2, pixels / 2), 255) << pixels;    // the picture in the middle
            EXPECT_EQ(alphaAt(image, 1, pixels / 2), 255) << pixels;             // full width
        }
        g_object_unref(image);
    }
    GdkTexture* texture = app_icon_images::newTextureFromIcns(*data);
    ASSERT_TRUE(texture);
    EXPECT_EQ(gdk_texture_get_width(texture), 1024);
    g_object_unref(texture);

    auto none = app_icon_images::icnsData(static_cast<GdkPixbuf*>(nullptr));
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(GeneratedAppBundle::isFailure(none.error(), GeneratedAppBundle::Failure::invalidImage));
}

TEST(AppIconImages, WidgetSnapshotIsAPngOfItsSize) {
    gtk_init();
    EXPECT_FALSE(app_icon_images::pngSnapshot(nullptr));
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_label_new("Icon");
    gtk_widget_set_size_request(box, 96, 64);
    gtk_window_set_child(GTK_WINDOW(window), box);
    EXPECT_FALSE(app_icon_images::pngSnapshot(box));  // not realised yet
    gtk_window_present(GTK_WINDOW(window));
    // Mapping and layout happen in the main loop after the window is presented, so the label has
    // no size to snapshot until then.
    ASSERT_TRUE(test::waitUntil([&] { return gtk_widget_get_mapped(box) && gtk_widget_get_width(box) > 0; }));
    const auto png = app_icon_images::pngSnapshot(box);
    ASSERT_TRUE(png);
    GdkPixbuf* image = decodePng(*png);
    ASSERT_TRUE(image);
    // The size request is only a minimum, so the PNG is compared with the size the label was
    // really given.
    EXPECT_EQ(gdk_pixbuf_get_width(image), gtk_widget_get_width(box));
    EXPECT_EQ(gdk_pixbuf_get_height(image), gtk_widget_get_height(box));
    g_object_unref(image);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST(GeneratedApp, InstalledCopyStartsInAppMode) {
    test::TempDir dir;
    const std::string destination = dir.file("Mail Reader.app");
    const GeneratedAppBundle::Environment environment{&FileOperations::system(), dir.file("data/applications")};
    auto installed = GeneratedAppBundle::install(QUENMAR_BUNDLE_DIR, destination, std::nullopt, environment);
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    ASSERT_TRUE(GeneratedAppBundle::isValidAppBundle(destination));

    // The child redirects its home and XDG folders into the temporary directory before it starts
    // the program, which keeps the user's own data out of the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
        // A successful exec does not return. If it fails, _exit ends the child at once, without
        // running the exit handlers it inherited from the test process.
        const std::string program = destination + "/Contents/MacOS/quenmar";
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A generated app claims its own folder in the shared data directory as it starts.
    const auto appFolder = dir.file("data/org.quenmar.Quenmar/Data/Apps/Mail Reader.app");
    // A failed expectation does not leave the test here, so the child is still ended and reaped
    // below.
    EXPECT_TRUE(test::waitUntil([&] { return fs::is_directory(appFolder); }));
    ::kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    // WNOHANG keeps a child that ignores SIGTERM from blocking the test. After the time limit it
    // gets SIGKILL, which it cannot ignore, so the blocking wait that follows can finish.
    test::waitUntil([&] { return ended = ::waitpid(pid, &status, WNOHANG) == pid; }, 5);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace
}  // namespace quenmar
