// Loads and unloads 20 small extensions (background page and content script) again and again with the
// real engine and one attached tab, and prints per round the program's memory, its web processes, the
// engine's background views and the user scripts left on the tab. Run under a display:
//   xvfb-run -a build/bench/quenmar_extension_engine_bench [rounds]
#include <gtk/gtk.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchFolder.h"
#include "extensions/engine/api/gtk/SystemExtensionHost.h"
#include "extensions/engine/api/gtk/ExtensionApiModules.h"
#include "extensions/engine/api/gtk/ExtensionEngineApis.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "extensions/runtime/BrowserExtensionRuntime.h"
#include "workspace/gtk/WorkspaceExtensionWindowHost.h"

using namespace quenmar;

namespace {

// Gives the resident set in kB, as the kernel prints it on the VmRSS line. A process that has
// ended, or a zombie without that line, yields 0, so one that exits during a scan adds nothing to
// the sum.
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Returns 0 when the process has gone, which ends the walk in descendsFromUs.
long parentOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last ')'. For "812 (a) b) S 640", the text two characters on starts at "S
    // 640", giving state S and parent 640.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    long parent = 0;
    std::sscanf(text.c_str() + close + 2, "%c %ld", &state, &parent);
    return parent;
}

// Climbs at most eight parents and stops at pid 1 or 0. The pid is replaced by its parent before
// the first comparison, so this process does not count as its own descendant.
bool descendsFromUs(long pid) {
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == getpid()) return true;
    }
    return false;
}

// Web processes descend from this process (through the sandbox launcher); their memory counts too.
std::pair<int, long> webProcesses() {
    int count = 0;
    long memory = 0;
    DIR* proc = opendir("/proc");
    while (auto* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        // Only the all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        // A process may end between the directory read and this one; its text is then empty and it
        // is skipped.
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        std::sscanf(text.c_str() + close + 2, "%c %ld", &state, &parent);
        const auto command = text.substr(text.find('(') + 1, close - text.find('(') - 1);
        (void)parent;
        // The kernel keeps 15 characters of a command name, hence the missing last "s". Zombies
        // have already exited and only wait to be reaped, so they don't count. The ancestry test
        // comes last because it opens more files for each process.
        if (command.find("WebKitWebProces") != std::string::npos && state != 'Z' && descendsFromUs(std::atol(name.c_str()))) {
            ++count;
            memory += residentKilobytes(std::atoi(name.c_str()));
        }
    }
    closedir(proc);
    return {count, memory};
}

// The condition is tested before each turn, so one already met returns at once. The caller isn't
// told whether the condition or the deadline ended the wait.
void turnUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number gives 0 rounds, and only the header is printed.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    const int extensions = 20;
    // Before the toolkit and WebKit start, so that what they keep (sandbox records, caches) goes with the folder.
    const bench::BenchFolder scratch("quenmar-engine-bench");
    scratch.becomeHome();
    const std::string& root = scratch.path();
    gtk_init();
    for (int i = 0; i < extensions; ++i) {
        // The folders are written once and serve every round; only the identifiers change between
        // rounds.
        const auto folder = root + "/" + std::to_string(i);
        g_mkdir_with_parents(folder.c_str(), 0700);
        std::ofstream(folder + "/manifest.json") << R"({"manifest_version": 2, "name": "Bench )" << i
                                                 << R"(", "version": "1", "background": {"scripts": ["bg.js"]},
            "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["cs.js"]}]})";
        std::ofstream(folder + "/bg.js") << "chrome.runtime.onMessage.addListener(() => {}); const keep = new Array(10000).fill(1);\n";
        std::ofstream(folder + "/cs.js") << "void chrome.runtime.id;\n";
    }
    ExtensionWindowHost::install(std::make_unique<WorkspaceExtensionWindowHost>());
    const auto host = makeSystemExtensionHost();
    // The lambda holds host by reference. host is declared first, so it is destroyed after the
    // engine's owner.
    auto made = makeWebExtensionEngine([&host](ExtensionEventSink& events) { return makeExtensionApiModules(events, *host); });
    // Taken before made is moved into the runtime, since made can't be used to reach the engine
    // afterwards.
    auto& engine = *made;
    // Loads and unloads go through the runtime, as in the browser.
    BrowserExtensionRuntime runtime(std::move(made), BrowserExtensionRuntime::Options());
    engine.setRuntime(&runtime);
    engine.startupFinished();
    // Sinking the floating reference makes it ours, to be released by the unref at the end.
    auto* tab = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    engine.attachTab(tab, false);
    // Counted with the tab attached but no extension loaded, so a process of the tab's own isn't
    // held against the extensions.
    const auto baselineProcesses = webProcesses().first;

    long firstMemory = 0;
    std::printf("round  ui-kB  web-kB  processes-loaded  processes-after  views-after  scripts-after  seconds\n");
    for (int round = 1; round <= rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < extensions; ++i) {
            char id[40];
            // Round 7, extension 3 gives "00000007-0000-4000-8000-000000000003": 36 characters and
            // the terminator fit in 40. The modulo holds the round to four digits, so identifiers
            // repeat after 10000 rounds.
            std::snprintf(id, sizeof id, "0000%04d-0000-4000-8000-%012d", round % 10000, i);
            ExtensionContextConfiguration configuration;
            configuration.recordId = id;
            for (auto& c : configuration.recordId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            configuration.uniqueIdentifier = id;
            configuration.baseURL = std::string("webkit-extension://") + id + "/";
            configuration.packagePath = root + "/" + std::to_string(i);
            std::ifstream manifest(configuration.packagePath + "/manifest.json");
            configuration.manifest = nlohmann::json::parse(manifest);
            configuration.grantedMatchPatterns = {"http://127.0.0.1/*"};
            if (!runtime.load(configuration)) return 1;
        }
        // If the 60 seconds run out, the round still goes on and is printed.
        turnUntil([&] { return engine.readyBackgroundCount() == static_cast<std::size_t>(extensions); }, 60);
        const auto loadedProcesses = webProcesses().first;
        std::vector<std::string> ids;
        for (int i = 0; i < extensions; ++i) {
            char id[40];
            // Must match the format used for loading, or unload would be given a record that was
            // never loaded.
            std::snprintf(id, sizeof id, "0000%04d-0000-4000-8000-%012d", round % 10000, i);
            std::string upper = id;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            (void)runtime.unload(upper);
        }
        // Waits for web processes to fall back to the baseline; if they don't within the time, the
        // row shows the higher count.
        turnUntil([&] { return webProcesses().first <= baselineProcesses; }, 30);
        const auto [processes, webMemory] = webProcesses();
        const auto memory = residentKilobytes(getpid());
        if (round == 1) firstMemory = memory + webMemory;
        // Covers loading, unloading and both waits.
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%5d  %6ld  %6ld  %16d  %15d  %11zu  %13zu  %7.2f\n", round, memory, webMemory, loadedProcesses, processes,
                    engine.backgroundViewCount(), engine.userScriptCount(), seconds);
        // Output to a pipe or file is buffered in blocks; flushing shows each row as its round
        // ends.
        std::fflush(stdout);
        // For example, 400000 kB after round 1 and 420000 kB now prints 105.0%; a single round
        // prints 100.0%.
        if (round == rounds)
            std::printf("memory after the last round: %.1f%% of the first round\n", 100.0 * static_cast<double>(memory + webMemory) / static_cast<double>(firstMemory));
    }
    g_object_unref(tab);
    return 0;
}
