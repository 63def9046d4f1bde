// Preparing the largest installed Debian extension for the runtime: cold (rewrite) and cached.
//   build/bench/quenmar_runtime_package_bench [runs] [extension folder]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "BenchFolder.h"
#include "extensions/BrowserExtensionCompatibility.h"
#include "foundation/FileOperations.h"

using namespace quenmar;
namespace fs = std::filesystem;

namespace {

// Uses the steady clock, so a change of the system time during a run cannot distort a sample. If
// the body throws, no time is returned.
double millisecondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their run order. There must be at least one
// sample; with an even count the upper middle one is the median, e.g. the third smallest of four.
void report(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-28s median %8.1f ms   min %8.1f ms   max %8.1f ms\n", name, samples[samples.size() / 2], samples.front(), samples.back());
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, which keeps every sample list
    // non-empty for the report.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string installed = argc > 2 ? argv[2] : "/usr/share/chromium/extensions/ublock-origin";
    const bench::BenchFolder scratch("quenmar-runtime-package-bench");
    const std::string& temp = scratch.path();
    const auto zipFolder = temp + "/ZIP";
    fs::create_directories(zipFolder);
    const auto package = zipFolder + "/extension.zip";
    // Zipping from inside the folder puts manifest.json at the archive's root instead of under the
    // installed path.
    if (std::system(("cd '" + installed + "' && zip -q -r -X '" + package + "' .").c_str()) != 0) {
        std::fprintf(stderr, "cannot zip %s\n", installed.c_str());
        return 1;
    }
    std::ifstream manifestFile(installed + "/manifest.json");
    // Parsed once, outside the timings; a missing or malformed manifest throws here.
    const auto manifest = nlohmann::json::parse(manifestFile);
    std::printf("%s: package %.1f MB\n", installed.c_str(), static_cast<double>(fs::file_size(package)) / 1e6);

    std::vector<double> cold, cached, folder;
    for (int run = 0; run < runs; ++run) {
        // Without this, only the first run would be cold. Removing a file that does not exist yet
        // is no error.
        fs::remove(zipFolder + "/runtime-cache.json");
        cold.push_back(millisecondsOf([&] {
            // Aborts even in release builds, so a failed preparation never counts as a fast
            // sample.
            if (!BrowserExtensionCompatibility::preparePackage(package, manifest)) std::abort();
        }));
        // Must follow the cold call directly, since it relies on what that call left beside the
        // package.
        cached.push_back(millisecondsOf([&] {
            if (!BrowserExtensionCompatibility::preparePackage(package, manifest)) std::abort();
        }));
    }
    const auto folderExtension = temp + "/FOLDER";
    fs::create_directories(folderExtension);
    fs::copy(installed, folderExtension + "/resources", fs::copy_options::recursive);
    for (int run = 0; run < runs; ++run)
        folder.push_back(millisecondsOf([&] {
            if (!BrowserExtensionCompatibility::preparePackage(folderExtension + "/resources", manifest)) std::abort();
        }));
    report("zip, cold (rewrite)", cold);
    report("zip, cached", cached);
    report("folder (copy)", folder);
    return 0;
}
