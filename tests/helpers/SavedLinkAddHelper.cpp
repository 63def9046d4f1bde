// Adds one saved link to the saved links of a data folder, as a browser process of its own would, and
// exits once it is written. Tests start many at once on one folder.
#include <cstdio>
#include <string>

#include "foundation/Scheduler.h"
#include "foundation/Url.h"
#include "open/SavedLinkLibrary.h"

using namespace quenmar;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER URL\n", argv[0]);
        return 64;
    }
    auto url = Url::parse(argv[2]);
    if (!url) return 65;
    ManualScheduler scheduler;
    NotificationCenter center;
    SavedLinkLibrary library(scheduler, center);
    bool failed = false;
    library.onWriteFailed = [&] { failed = true; };
    library.load(std::string(argv[1]));
    if (!library.addPage(*url, "")) return 3;
    library.flush();
    scheduler.runDue();
    return failed ? 2 : 0;
}
