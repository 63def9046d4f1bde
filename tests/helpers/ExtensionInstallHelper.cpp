// Installs one unpacked extension folder again and again into a store folder, approving each, with an
// engine that runs nothing; prints "installed N" after each. Tests kill it at random moments.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "extensions/BrowserExtensions.h"

using namespace quenmar;

namespace {

// Each completion callback starts the next install, so one begins only after the one before has
// reported success. The sum of remaining and done stays fixed: a count of 3 runs through (3, 0),
// (2, 1), (1, 2) and (0, 3), and the last call quits the loop.
void installNext(BrowserExtensions& manager, const std::string& source, int remaining, int done, GMainLoop* loop) {
    if (remaining == 0) return g_main_loop_quit(loop);
    manager.installPackage(source, nullptr, [&manager, source, remaining, done, loop](Status status) {
        if (!status) {
            std::fprintf(stderr, "failed: %s\n", status.error().message.c_str());
            std::exit(2);
        }
        std::printf("installed %d\n", done + 1);
        // Standard output to a pipe is buffered in blocks, so without the flush a kill would lose
        // lines for installs that had already finished.
        std::fflush(stdout);
        installNext(manager, source, remaining - 1, done + 1, loop);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STORE-FOLDER EXTENSION-FOLDER COUNT\n", argv[0]);
        return 64;
    }
    NullExtensionEngine engine;
    BrowserExtensions::Options options;
    options.directory = argv[1];
    options.engine = &engine;
    auto manager = std::make_unique<BrowserExtensions>(options);
    manager->approveInstallation = [](const std::string&, const std::string&, const void*, std::function<void(bool)> done) {
        done(true);
        return std::function<void()>();
    };
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool restored = false;
    manager->restoreInstalledExtensions([&] { restored = true; });
    installNext(*manager, argv[2], std::atoi(argv[3]), 0, loop);
    g_main_loop_run(loop);
    manager->waitForFileWork();
    g_main_loop_unref(loop);
    // An exit code of 3 tells that the installs ended but the restore callback never ran; a failed
    // install has already exited with 2.
    return restored ? 0 : 3;
}
