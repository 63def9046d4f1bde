// Memory with many tabs open, the browser beside another WebKit browser (GNOME Web by default), in
// interleaved rounds with a fresh profile, display and bus each: one page at start, then the other pages
// handed over at once; once every page has loaded and a settling time has passed, the PSS of each
// browser's whole process tree (/proc/<pid>/smaps_rollup), split by kind of process.
// The pages are alike for both: text, a styled table built by script, pictures, a canvas and a form.
// Run: build/bench/quenmar_tab_memory_bench [tabs [rounds [settle seconds [other browser]]]]
//      (needs Xvfb and dbus-daemon; the other browser defaults to /usr/bin/epiphany, skipped when missing)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

using namespace quenmar::test;

namespace {

std::string pagePath(int i) { return "/page" + std::to_string(i); }
// The page's own script requests this path after its load event, so the arrival of that request
// tells runOnce that tab i has finished loading.
std::string loadedPath(int i) { return "/loaded" + std::to_string(i); }

// Colours and positions depend on i and k alone, so both browsers draw identical pictures in every
// round. Picture 2 of page 1 gets the hue (37 + 142) % 360 = 179.
std::string pictureOf(int i, int k) {
    const int hue = (i * 37 + k * 71) % 360;
    std::ostringstream svg;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='200'><rect width='320' height='200' fill='hsl(" << hue
        << ",60%,70%)'/>";
    for (int c = 0; c < 12; ++c)
        svg << "<circle cx='" << (c * 29) % 320 << "' cy='" << (c * 47 + i) % 200 << "' r='" << 10 + c * 3 << "' fill='hsl(" << (hue + c * 25) % 360
            << ",70%,50%)' opacity='0.6'/>";
    svg << "</svg>";
    return svg.str();
}

std::string pageOf(int i) {
    std::ostringstream html;
    html << "<!doctype html><html><head><meta charset='utf-8'><title>Article " << i << "</title><style>"
         << "body{font:16px/1.5 sans-serif;margin:0;background:#fafafa;color:#222}header{background:#234;color:#fff;padding:12px 24px}"
         << "nav a{color:#cde;margin-right:16px}main{max-width:860px;margin:0 auto;padding:16px}"
         << "table{border-collapse:collapse;width:100%}td,th{border:1px solid #ccc;padding:4px 8px}tr:nth-child(odd){background:#eef}"
         << "figure{display:inline-block;margin:8px}img{border-radius:6px;box-shadow:0 2px 6px #0004}"
         << ".card{border:1px solid #ddd;border-radius:8px;padding:12px;margin:12px 0;background:#fff}</style></head><body>"
         << "<header><h1>Article " << i << "</h1><nav>";
    for (int n = 0; n < 8; ++n) html << "<a href='/section" << n << "'>Section " << n << "</a>";
    html << "</nav></header><main>";
    for (int p = 0; p < 30; ++p) {
        html << "<div class='card'><h2>Part " << p << "</h2><p>";
        // The text is computed from page, part and word number, so it is the same in each run but
        // differs between neighbouring pages: part 2 of page 1 begins with word165, from (131 + 34
        // + 0) % 997. A full stop follows each eleventh word.
        for (int w = 0; w < 60; ++w) html << "word" << (i * 131 + p * 17 + w) % 997 << (w % 11 == 10 ? ". " : " ");
        html << "</p></div>";
        // Parts 0, 6, 12, 18 and 24 get a picture, which p / 6 numbers 0 to 4. runOnce registers
        // five picture routes for each page, so a change to the part count or this step has to be
        // matched there.
        if (p % 6 == 0) html << "<figure><img src='/picture" << i << "-" << p / 6 << ".svg' width='320' height='200' alt=''></figure>";
    }
    html << "<canvas id='chart' width='600' height='240'></canvas><form><input name='q' placeholder='Search'><select name='s'>";
    for (int o = 0; o < 20; ++o) html << "<option>Option " << o << "</option>";
    // The script fills the 400-row table, paints the canvas and keeps a JSON string for each row
    // on window, where the garbage collector cannot drop it while the page lives. Its last
    // statement reports the page as loaded; the zero timeout moves that request out of the load
    // handler into a later task.
    html << "</select><textarea rows='4' cols='60'></textarea><button>Send</button></form><table id='data'></table></main><script>"
         << "const rows = [];for (let r = 0; r < 400; ++r) rows.push({id: r, name: 'Item ' + r, price: (r * 7.31) % 100, tags: ['a' + r, 'b' + r]});"
         << "document.getElementById('data').innerHTML = '<tr><th>Id</th><th>Name</th><th>Price</th><th>Tags</th></tr>' + "
         << "rows.map(x => `<tr><td>${x.id}</td><td>${x.name}</td><td>${x.price.toFixed(2)}</td><td>${x.tags.join(', ')}</td></tr>`).join('');"
         << "const g = document.getElementById('chart').getContext('2d');for (let x = 0; x < 600; x += 6) {g.fillStyle = `hsl(${x % 360},60%,50%)`;"
         << "g.fillRect(x, 240 - (x * 13 % 200), 5, x * 13 % 200);}"
         << "window.cache = rows.map(x => JSON.stringify(x));"
         << "addEventListener('load', () => setTimeout(() => fetch('" << loadedPath(i) << "'), 0));</script></body></html>";
    return html.str();
}

// Each process is added to total and to exactly one of the five kinds, so the kinds add up to
// total.
struct Tree {
    double total = 0, web = 0, network = 0, browser = 0, sandbox = 0, other = 0;  // MB
    int webProcesses = 0;
};

std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The parent of each running process.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> result;
    DIR* proc = opendir("/proc");
    if (!proc) return result;
    while (auto* entry = readdir(proc)) {
        // Entries that are not processes, such as "self" or "meminfo", turn into 0 here and are
        // skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const auto stat = readFirstLine("/proc/" + std::to_string(pid) + "/stat");
        // The second field of stat is the process name in brackets, and the name may itself
        // contain spaces or brackets. Searching for the last bracket gets past it: in "42 (a) b) S
        // 7" the rest is "S 7", which gives state S and parent 7.
        const auto close = stat.rfind(')');
        // A process that ended after readdir listed it yields an empty line, which has no bracket.
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        result[pid] = parent;
    }
    closedir(proc);
    return result;
}

// PSS divides each shared page among the processes that map it, so the values can be summed over a
// tree without counting shared libraries several times. A process whose file cannot be opened or
// read counts as 0.
double pssMegabytes(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double kilobytes = 0;
    while (file >> key) {
        // The whole key is compared because the file also has keys that begin alike, such as
        // "Pss_Anon:".
        if (key == "Pss:") {
            file >> kilobytes;
            break;
        }
        // Drops the rest of the line, so that the next read starts at a key; this also passes over
        // the address range on the first line.
        file.ignore(1 << 20, '\n');
    }
    return kilobytes / 1024;
}

Tree measure(pid_t root) {
    const auto parentOf = parents();
    std::set<pid_t> tree{root};
    // One pass is not enough, because the map is ordered by pid and a child can have a lower pid
    // than its parent. With root 100, process 300 under 100 and process 200 under 300, the first
    // pass adds 300, the second adds 200 and the third adds nothing and ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf)
            if (tree.count(parent) && tree.insert(pid).second) grew = true;
    }
    Tree result;
    for (pid_t pid : tree) {
        const double pss = pssMegabytes(pid);
        // The kernel cuts comm to 15 characters, which is why the WebKit names compared below stop
        // in the middle of a word.
        const auto name = readFirstLine("/proc/" + std::to_string(pid) + "/comm");
        result.total += pss;
        if (name.rfind("WebKitWebProces", 0) == 0) {
            result.web += pss;
            ++result.webProcesses;
        } else if (name.rfind("WebKitNetworkPr", 0) == 0) {
            result.network += pss;
        } else if (pid == root) {
            result.browser += pss;
        } else if (name == "bwrap" || name == "xdg-dbus-proxy") {
            // The engine's sandbox around each of its processes.
            result.sandbox += pss;
        } else {
            result.other += pss;
        }
    }
    return result;
}

using quenmar::bench::loadAverages;
using quenmar::bench::median;

// One browser (`program`: another browser's executable, or empty for this one) with `tabs` pages loaded;
// nothing when a page never loaded.
std::optional<Tree> runOnce(const std::string& program, int tabs, double settleSeconds) {
    LoopbackServer server;
    for (int i = 0; i < tabs; ++i) {
        server.route(pagePath(i), HttpResponse{200, "text/html; charset=utf-8", pageOf(i)});
        server.route(loadedPath(i), HttpResponse{200, "text/plain", "ok"});
        for (int k = 0; k < 5; ++k) server.route("/picture" + std::to_string(i) + "-" + std::to_string(k) + ".svg", HttpResponse{200, "image/svg+xml", pictureOf(i, k)});
    }
    ProgramHarness harness;
    // Another browser goes into a bundle-shaped folder so that the harness starts it like this one.
    std::string bundle = ProgramHarness::builtBundle();
    if (!program.empty()) {
        // The link bears the name quenmar whatever program it points to, since the bundle is
        // expected to hold its executable under that name. The folder lies in the harness's home
        // and so belongs to this run alone.
        bundle = harness.home() + "/Other.app";
        harness.runCommand("mkdir -p '" + bundle + "/Contents/MacOS' && ln -s '" + program + "' '" + bundle + "/Contents/MacOS/quenmar'");
    }
    // This first process is the root of the tree measured later. The wait below makes sure it is
    // up and has loaded a page before it is given more.
    const pid_t pid = harness.launch({server.url(pagePath(0))}, bundle);
    if (!server.waitForRequest(loadedPath(0), 120)) {
        std::fprintf(stderr, "%s did not load its first page: %s\n", bundle.c_str(), harness.output(pid).c_str());
        return std::nullopt;
    }
    std::vector<std::string> rest;
    for (int i = 1; i < tabs; ++i) rest.push_back(server.url(pagePath(i)));
    // The same bundle is started again with the remaining addresses, which the running browser
    // takes over; the new pid is not kept, as the tabs belong to the first process.
    harness.launch(rest, bundle);
    for (int i = 1; i < tabs; ++i) {
        if (!server.waitForRequest(loadedPath(i), 300)) {
            std::fprintf(stderr, "%s: page %d never loaded\n", bundle.c_str(), i);
            return std::nullopt;
        }
    }
    // The condition is never true, so this simply waits out the settling time.
    waitUntil([] { return false; }, settleSeconds, 0.25);
    // Has to come before terminate, because the figures are read from the /proc entries of live
    // processes.
    const auto tree = measure(pid);
    harness.terminate(pid, 20);
    return tree;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi answers 0 for text that is not a number, so such an argument gives one tab, not the
    // default of 50. The rounds work the same way, and an unreadable settling time becomes 0
    // seconds.
    const int tabs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double settle = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 20;
    const std::string other = argc > 4 ? argv[4] : "/usr/bin/epiphany";
    std::vector<std::pair<std::string, std::string>> browsers = {{"quenmar", ""}};
    // The part after the last slash becomes the name, as in "epiphany" for "/usr/bin/epiphany".
    // Without a slash, npos + 1 wraps to 0 and the whole text is used.
    if (access(other.c_str(), X_OK) == 0) browsers.push_back({other.substr(other.rfind('/') + 1), other});
    else std::printf("%s is not installed: the browser alone\n", other.c_str());
    std::printf("%d tabs, %d rounds, %.0f s settling; load averages %s\n", tabs, rounds, settle, loadAverages().c_str());
    std::map<std::string, std::vector<double>> totals, webs, cores;
    for (int round = 0; round < rounds; ++round) {
        // With two browsers, round 0 runs indexes 0 and 1, and round 1 runs 1 and 0, so a slow
        // drift in the machine's state does not always fall on the same one.
        for (std::size_t k = 0; k < browsers.size(); ++k) {
            // Interleaved, and each browser goes first in every other round.
            const auto& [name, program] = browsers[(round + k) % browsers.size()];
            // A run that gave up adds no sample, so a median can rest on fewer values than the
            // number of rounds printed with it.
            if (auto tree = runOnce(program, tabs, settle)) {
                totals[name].push_back(tree->total);
                webs[name].push_back(tree->web);
                // Leaves out the sandbox helpers and other processes, so the engines can also be
                // compared without them.
                cores[name].push_back(tree->browser + tree->web + tree->network);
                std::printf("round %d %-9s PSS %7.1f MB: browser %6.1f MB, %2d web processes %7.1f MB, network %5.1f MB, sandbox %6.1f MB, other %5.1f MB\n",
                            round + 1, name.c_str(), tree->total, tree->browser, tree->webProcesses, tree->web, tree->network, tree->sandbox, tree->other);
                std::fflush(stdout);
            }
        }
    }
    std::printf("medians over %d rounds; load averages after %s\n", rounds, loadAverages().c_str());
    for (const auto& [name, program] : browsers)
        std::printf("%-9s PSS %7.1f MB; browser, web and network processes %7.1f MB; web processes %7.1f MB\n", name.c_str(), median(totals[name]),
                    median(cores[name]), median(webs[name]));
    // Each ratio divides this browser's median by the other's: 1200 MB against 1500 MB prints
    // 0.80, and a value below 1 means that this browser needs less.
    if (browsers.size() > 1) {
        const auto& theirs = browsers[1].first;
        std::printf("quenmar / %s: whole trees %.2f; browser, web and network processes %.2f; web processes %.2f\n", theirs.c_str(),
                    median(totals["quenmar"]) / median(totals[theirs]), median(cores["quenmar"]) / median(cores[theirs]),
                    median(webs["quenmar"]) / median(webs[theirs]));
    }
    return 0;
}
