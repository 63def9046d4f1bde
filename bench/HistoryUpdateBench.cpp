// What a page load's history update costs with a large history (100,000 items by default): the
// synchronous read-modify-write it used to run on the main thread, against queuing the visit for the
// history writer plus handling the writer's answer on the main loop; the writer's own time, CPU and bytes
// written per visit; items.json encoded through the tree it used to build beside the streamed writer; the
// start-up read and the first visit after a start. The main thread's share is taken with a counter as the
// only listener, then with the listeners a browser window has with the sidebar searching its history,
// quick open shown and the History window open (each alone too): its CPU, what of it went to drawing
// frames, and the longest turn of the main loop. Last, a SIGKILL check: a process of its
// own is killed during its visits, again and again, and no visit it had reported saved may be missing.
// Then the program's own sequence of changes per page load, page loads 1.5 s apart with the main loop
// running: the visit, the title the page gives itself a moment later and the same title again when its
// icon arrives, every other load a revisit of an address deep in the history; the saves of items.json are
// counted as they land, with the writer thread's CPU per page load.
// The run is judged on the longest turn with every listener attached, the writer's CPU per page load and
// the saves per page load in that sequence, the first visit after a start and the SIGKILL check.
//   xvfb-run -a build/bench/quenmar_history_update_bench [items] [visits]
#include <gtkmm.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "HistoryKillCheck.h"
#include "data/HistoryChanges.h"
#include "data/HistoryStore.h"
#include "open/StoreHistorySource.h"
#include "data/ProtectedFile.h"
#include "data/StoreWriter.h"
#include "foundation/JsonConventions.h"
#include "foundation/NotificationCenter.h"
#include "open/QuickOpenHistoryIndex.h"
#include "open/gtk/HistoryWindowController.h"
#include "open/gtk/QuickOpenPanel.h"
#include "workspace/sidebar/gtk/SidebarHistoryFeed.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {
// The history coded as before the streamed writer: an order-keeping tree, dumped and parsed whole.
struct TreeCodedHistory {
    HistoryList items;
};
template <>
struct JsonCoding<TreeCodedHistory> {
    static OrderedJson encode(const TreeCodedHistory& history) { return JsonCoding<HistoryList>::encode(history.items); }
    static TreeCodedHistory decode(const nlohmann::json& json) { return {JsonCoding<HistoryList>::decode(json)}; }
};
}  // namespace quenmar

using namespace quenmar;

namespace {

using SteadyClock = std::chrono::steady_clock;

// A visit with the sidebar, quick open and the History window listening must leave the loop free within a
// frame or two (no turn of it longer); the writer's goals are per visit at 100,000 items.
constexpr double kListenersGoal = 50;
constexpr double kWriterGoal = 50;
constexpr double kFirstVisitGoal = 150;

double processCpuMilliseconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)) / 1e3;
}

double threadCpuMilliseconds() {
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Bytes this process has handed to write() so far.
long long bytesWritten() {
    long long bytes = 0;
    if (FILE* file = std::fopen("/proc/self/io", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, file)) {
            if (std::sscanf(line, "wchar: %lld", &bytes) == 1) break;
        }
        std::fclose(file);
    }
    return bytes;
}

double millisecondsSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

double clockMilliseconds(clockid_t clock) {
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    const auto until = SteadyClock::now() + duration;
    while (SteadyClock::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures summary(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

QMItemRef visit(int i) {
    auto item = std::make_shared<QMItem>(makeUuid(), "url", "https://visited" + std::to_string(i) + ".example/page");
    item->title = "Visited page " + std::to_string(i);
    return item;
}

void seed(const std::vector<std::string>& folders, int items) {
    HistoryList list;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < items; ++i) {
        auto item = std::make_shared<QMItem>(makeUuid(), "url", "https://site" + std::to_string(i % 2000) + ".example/articles/" + std::to_string(i));
        item->title = "An article of ordinary title length, number " + std::to_string(i);
        item->lastVisitedAt = now - std::chrono::seconds(20 * i);  // all within the last 60 days: nothing is pruned
        list.push_back(item);
    }
    for (const auto& folder : folders) {
        const ProtectedFile::Location location("items.json", folder);
        (void)ProtectedFile::withLock<bool>(location, [&]() -> Result<bool> {
            if (auto saved = ProtectedFile::save(list, location); !saved) return saved.error();
            return true;
        });
    }
}

// Runs the main loop until the notice came and nothing more arrived for a while (groupings run on other
// threads and answer later); false when the notice never came. Keeps the longest single turn of the loop.
bool settleAfterNotice(const int& notices, int expected, std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
                       double* longestTurn = nullptr) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    auto quietSince = SteadyClock::now();
    while (SteadyClock::now() < deadline) {
        const auto turnStart = SteadyClock::now();
        if (g_main_context_iteration(nullptr, FALSE)) {
            if (longestTurn) *longestTurn = std::max(*longestTurn, millisecondsSince(turnStart));
            quietSince = SteadyClock::now();
            continue;
        }
        if (notices >= expected && SteadyClock::now() - quietSince > quiet) return true;
        g_usleep(1000);
    }
    return false;
}

// The main thread's CPU spent drawing frames of the windows watched: under Xvfb GTK renders in software,
// which a desktop's graphics card does for a fraction of it.
class FrameCpu {
public:
    void watch(Gtk::Window& window) {
        auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        if (!clock) return;
        for (auto* each : clocks_) if (each == clock) return;
        clocks_.push_back(clock);
        g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, FrameCpu* self) { self->start_ = threadCpuMilliseconds(); }), this);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameCpu* self) {
                             if (self->start_ >= 0) self->spent_ += threadCpuMilliseconds() - self->start_;
                             self->start_ = -1;
                         }),
                         this);
    }
    ~FrameCpu() {
        for (auto* clock : clocks_) g_signal_handlers_disconnect_by_data(clock, this);
    }
    double spent() const { return spent_; }

private:
    std::vector<GdkFrameClock*> clocks_;
    double start_ = -1;
    double spent_ = 0;
};

struct ListenerFigures {
    Figures cpu;          // the main thread's CPU per visit, frames included
    Figures outsideFrames;  // the same without drawing frames
    Figures longestTurn;    // the longest turn of the main loop during a visit (wall clock)
};

// The listeners of a window with the sidebar searching the history, quick open shown and the History
// window open: the main thread's CPU per visit, from queuing it to everything its notice started being done.
struct Listeners {
    bool sidebar = true, quickOpen = true, historyWindow = true;
};

ListenerFigures visitsWithListeners(const std::string& folder, int visits, int firstVisit, Listeners which = {}) {
    // The listeners read this folder's history as they read the browser's shared one.
    const HistoryStore store(folder, FileOperations::system(), SystemClock::shared(), NotificationCenter::defaultCenter());
    int notices = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kSystemServiceHistoryDidChange, [&](const Notification&) { ++notices; });
    Gtk::Window window;
    window.set_default_size(1280, 800);
    Gtk::Box row(Gtk::Orientation::HORIZONTAL);
    auto* sidebar = Gtk::make_managed<WorkspaceSidebarView>();
    sidebar->set_size_request(280, -1);
    Gtk::Overlay content;
    Gtk::Label page("page");
    content.set_child(page);
    content.set_hexpand(true);
    row.append(*sidebar);
    row.append(content);
    window.set_child(row);
    StoreHistorySource history(store, NotificationCenter::defaultCenter());
    std::optional<SidebarHistoryFeed> feed;
    if (which.sidebar) feed.emplace(*sidebar, history);
    QuickOpenHistoryIndex quickOpenHistory(history);
    QuickOpenPanel quickOpen;
    quickOpen.historyIndex = &quickOpenHistory;
    quickOpen.attach(content);
    window.present();
    if (which.sidebar) sidebar->searchField().set_text("site1");
    if (which.quickOpen) quickOpen.show(std::nullopt);
    auto controller = HistoryWindowController::shared();
    controller->setHistory(history);
    if (which.historyWindow) controller->window()->present();
    // Visits once quick open's history is prepared whole, as some seconds after a start.
    const auto preparing = SteadyClock::now() + std::chrono::seconds(60);
    while (!(quickOpenHistory.current()->isComplete() && quickOpenHistory.current()->size() > 0) && SteadyClock::now() < preparing)
        g_main_context_iteration(nullptr, TRUE);
    (void)settleAfterNotice(notices, 0, std::chrono::seconds(2));

    FrameCpu frames;
    frames.watch(window);
    if (which.historyWindow) frames.watch(*controller->window());
    std::vector<double> cpu, outsideFrames, turns;
    for (int i = 0; i < visits; ++i) {
        auto item = visit(firstVisit + i);
        const double start = threadCpuMilliseconds();
        const double framesBefore = frames.spent();
        double longestTurn = 0;
        store.update([item](HistoryList& list) { return SystemService::insertVisit(item, list, SystemClock::shared().now()); });
        // Waiting for the writer takes no CPU of this thread.
        store.flush();
        if (!settleAfterNotice(notices, notices + 1, std::chrono::milliseconds(150), &longestTurn))
            std::fprintf(stderr, "no change notice for visit %d\n", i);
        cpu.push_back(threadCpuMilliseconds() - start);
        outsideFrames.push_back(cpu.back() - (frames.spent() - framesBefore));
        turns.push_back(longestTurn);
    }
    controller->window()->hide();
    controller->setHistory(StoreHistorySource::shared());
    quickOpen.hide();
    return {summary(cpu), summary(outsideFrames), summary(turns)};
}


HistoryList& itemsOf(HistoryList& list) { return list; }
HistoryList& itemsOf(TreeCodedHistory& history) { return history.items; }

// The edit a visit makes in the store: the visit, and the change the store logs for windows.
template <typename T>
bool recordVisit(T& value, const QMItemRef& item) {
    auto& list = itemsOf(value);
    const HistoryList before = list;
    const bool changed = SystemService::insertVisit(item, list, SystemClock::shared().now());
    (void)history_changes::between(before, list);
    return changed;
}

// A history writer of its own (not the process's shared one) for the folder, coding the list as T; with
// the CPU clock of its thread, taken by a first edit that changes nothing (the file is read once by it).
template <typename T>
std::pair<std::shared_ptr<StoreWriter<T>>, clockid_t> historyWriter(const std::string& folder) {
    auto writer = std::make_shared<StoreWriter<T>>(
        ProtectedFile::Location("items.json", folder),
        [](T& value, const std::string& source) { return SystemService::repairHistory(itemsOf(value), source, SystemClock::shared().now()); },
        [] { return T{}; }, true);
    clockid_t clock {};
    writer->update([&clock](T&) { return pthread_getcpuclockid(pthread_self(), &clock), false; }, nullptr, nullptr);
    writer->flush();
    return {writer, clock};
}

// The writer thread's CPU for one visit: the edit, encoding items.json and writing it and its backup;
// and the edit's own share.
template <typename T>
std::pair<double, double> writerCpuOfVisit(StoreWriter<T>& writer, clockid_t clock, const QMItemRef& item) {
    double edit = 0;
    const double start = clockMilliseconds(clock);
    writer.update(
        [item, &edit](T& value) {
            const double editStart = threadCpuMilliseconds();
            const bool changed = recordVisit(value, item);
            edit = threadCpuMilliseconds() - editStart;
            return changed;
        },
        nullptr, nullptr);
    writer.flush();
    return {clockMilliseconds(clock) - start, edit};
}

// The start-up read: items.json (and its backup, compared) read and decoded into the list, on the writer's thread.
template <typename T>
double startupReadCpu(StoreWriter<T>& writer, clockid_t clock) {
    const double start = clockMilliseconds(clock);
    const auto read = writer.readNow();
    const double cpu = clockMilliseconds(clock) - start;
    if (!read) std::fprintf(stderr, "start-up read failed: %s\n", read.error().message.c_str());
    return cpu;
}

struct CodingComparison {
    Figures treeWrite, streamedWrite, treeRead, streamedRead, edit;
};

// The tree-coded and the streamed history side by side, on two folders seeded with the same items,
// one write or read of each in turn so that both see the same load.
CodingComparison compareCodings(const std::string& treeFolder, const std::string& streamedFolder, int visits, int firstVisit) {
    auto [treeWriter, treeClock] = historyWriter<TreeCodedHistory>(treeFolder);
    auto [streamedWriter, streamedClock] = historyWriter<HistoryList>(streamedFolder);
    std::vector<double> treeWrites, streamedWrites, treeReads, streamedReads, edits;
    for (int i = 0; i < visits; ++i) {
        treeWrites.push_back(writerCpuOfVisit(*treeWriter, treeClock, visit(firstVisit + i)).first);
        const auto [write, edit] = writerCpuOfVisit(*streamedWriter, streamedClock, visit(firstVisit + i));
        streamedWrites.push_back(write);
        edits.push_back(edit);
    }
    for (int round = 0; round < 5; ++round) {
        treeReads.push_back(startupReadCpu(*treeWriter, treeClock));
        streamedReads.push_back(startupReadCpu(*streamedWriter, streamedClock));
    }
    return {summary(treeWrites), summary(streamedWrites), summary(treeReads), summary(streamedReads), summary(edits)};
}

// A start of the browser, then its first visit: a writer of its own reads the history as the windows
// do at start, then records the visit; the wall time until it landed and the writer thread's CPU for it.
std::pair<double, double> firstVisitAfterStart(const std::string& folder, const QMItemRef& item) {
    auto writer = std::make_shared<StoreWriter<HistoryList>>(
        ProtectedFile::Location("items.json", folder),
        [](HistoryList& list, const std::string& source) { return SystemService::repairHistory(list, source, SystemClock::shared().now()); },
        [] { return HistoryList{}; }, true);
    // As the store's own writer: addresses resolved with the read.
    writer->setReadPrepared([](const HistoryList& list) {
        for (const auto& each : list) (void)each->urlString();
    });
    (void)writer->readNow();
    clockid_t clock {};
    writer->update([&clock](HistoryList&) { return pthread_getcpuclockid(pthread_self(), &clock), false; }, nullptr, nullptr);
    writer->flush();
    const auto start = SteadyClock::now();
    const double cpu = writerCpuOfVisit(*writer, clock, item).first;
    return {millisecondsSince(start), cpu};
}

// Counts the saves of items.json in the folder: each one renames a new file into place.
class SaveCounter {
public:
    explicit SaveCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~SaveCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    int saves() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const auto length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name) == "items.json") ++saves_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return saves_;
    }

private:
    int fd_;
    int saves_ = 0;
};

struct SequenceFigures {
    int loads = 0;
    int saves = 0;
    Figures writerCpu;
};

// The program's changes per page load (see the top), through a store as the windows use it.
SequenceFigures programSequence(const std::string& folder, int loads, int firstVisit, int items) {
    const HistoryStore store(folder, FileOperations::system(), SystemClock::shared(), NotificationCenter::defaultCenter());
    clockid_t clock {};
    store.update([&clock](HistoryList&) { return pthread_getcpuclockid(pthread_self(), &clock), false; });
    store.flush();
    SaveCounter counter(folder);
    (void)counter.saves();
    std::vector<double> cpu;
    for (int i = 0; i < loads; ++i) {
        const auto start = SteadyClock::now();
        const double cpuStart = clockMilliseconds(clock);
        // Every other load revisits an address far down the list.
        const int revisited = (i * 7919 + 500) % std::max(1, items);
        const std::string address = i % 2 ? "https://site" + std::to_string(revisited % 2000) + ".example/articles/" + std::to_string(revisited)
                                           : "https://visited" + std::to_string(firstVisit + i) + ".example/page";
        auto item = std::make_shared<QMItem>(makeUuid(), "url", address);
        item->title = "Loading";
        store.update([item](HistoryList& list) { return SystemService::insertVisit(item, list, SystemClock::shared().now()); });
        const auto url = *Url::parse(address);
        runMainLoopFor(std::chrono::milliseconds(120));
        store.setTitle("Page " + std::to_string(firstVisit + i), url);
        runMainLoopFor(std::chrono::milliseconds(200));
        store.setTitle("Page " + std::to_string(firstVisit + i), url);
        runMainLoopFor(std::chrono::milliseconds(1500) - std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start));
        cpu.push_back(clockMilliseconds(clock) - cpuStart);
    }
    const double cpuStart = clockMilliseconds(clock);
    store.flush();
    cpu.back() += clockMilliseconds(clock) - cpuStart;
    runMainLoopFor(std::chrono::milliseconds(100));
    return {loads, counter.saves(), summary(cpu)};
}

std::string loadAverage() {
    std::string text;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, file)) text = buffer;
        std::fclose(file);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == bench::kRecordVisitsArgument) bench::recordVisitsUntilKilled(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    const int visits = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    // The history and everything the run writes live under this folder.
    const bench::BenchFolder scratch("quenmar-history-update-bench");
    scratch.becomeHome();
    const std::string& home = scratch.path();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display; run under xvfb-run.\n");
        return 1;
    }
    auto application = Gtk::Application::create("org.quenmar.HistoryUpdateBench", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    const std::string folder = home + "/Data", treeFolder = home + "/TreeCoded", streamedFolder = home + "/Streamed";
    for (const auto& each : {folder, treeFolder, streamedFolder}) g_mkdir_with_parents(each.c_str(), 0700);
    seed({folder, treeFolder, streamedFolder}, items);

    // Before: the visit recorded on the calling thread under the store's locks.
    const ProtectedFile::Location location("items.json", folder);
    std::vector<double> synchronous, synchronousCpu;
    for (int i = 0; i < visits; ++i) {
        auto item = visit(i);
        const auto start = SteadyClock::now();
        const double cpuStart = threadCpuMilliseconds();
        const auto now = SystemClock::shared().now();
        auto modified = ProtectedFile::modify<HistoryList>(
            location, [now](HistoryList& list, const std::string& source) { return SystemService::repairHistory(list, source, now); },
            [] { return HistoryList{}; }, [&](HistoryList& list) -> Result<bool> { return SystemService::insertVisit(item, list, now); });
        synchronous.push_back(millisecondsSince(start));
        synchronousCpu.push_back(threadCpuMilliseconds() - cpuStart);
        if (!modified) std::fprintf(stderr, "update failed: %s\n", modified.error().message.c_str());
    }

    // After: the main thread queues the visit, then handles the answer and the change notice.
    NotificationCenter center;
    int notices = 0;
    auto token = center.addObserver(kSystemServiceHistoryDidChange, [&](const Notification&) { ++notices; });
    const HistoryStore store(folder, FileOperations::system(), SystemClock::shared(), center);
    // The start-up read: items.json decoded into the list the windows share.
    const auto readStart = SteadyClock::now();
    const double readCpuStart = processCpuMilliseconds();
    const auto startupList = store.load().value();
    const double readCpu = processCpuMilliseconds() - readCpuStart;
    const double readWall = millisecondsSince(readStart);

    std::vector<double> queued, answered, landed, writerCpu, bytesPerVisit;
    for (int i = 0; i < visits; ++i) {
        auto item = visit(visits + i);
        auto start = SteadyClock::now();
        const long long bytesBefore = bytesWritten();
        const double cpuStart = processCpuMilliseconds();
        store.update([item](HistoryList& list) { return SystemService::insertVisit(item, list, SystemClock::shared().now()); });
        queued.push_back(millisecondsSince(start));
        store.flush();
        landed.push_back(millisecondsSince(start));
        // The main thread only waits in flush(), so the process's CPU is the writer's.
        writerCpu.push_back(processCpuMilliseconds() - cpuStart);
        bytesPerVisit.push_back(static_cast<double>(bytesWritten() - bytesBefore));
        // Everything the main loop runs for the answer (one pass per source that is ready).
        double mainLoop = 0;
        for (int turn = 0; turn < 100 && notices <= i; ++turn) {
            start = SteadyClock::now();
            g_main_context_iteration(nullptr, FALSE);
            mainLoop += millisecondsSince(start);
        }
        answered.push_back(mainLoop);
    }
    const auto withListeners = visitsWithListeners(folder, visits, 2 * visits);
    const auto sidebarOnly = visitsWithListeners(folder, visits, 5 * visits, {true, false, false});
    const auto quickOpenOnly = visitsWithListeners(folder, visits, 6 * visits, {false, true, false});
    const auto historyWindowOnly = visitsWithListeners(folder, visits, 7 * visits, {false, false, true});
    const auto cachedStart = SteadyClock::now();
    const auto cached = store.cached();
    const double cachedMs = millisecondsSince(cachedStart);

    // Encoding alone, on this thread: the tree and its dump against the streamed writer.
    std::vector<double> treeTimes, streamedTimes, treeReadTimes, quickReadTimes;
    bool sameBytes = true;
    if (cached) {
        const std::string text = encodeStored(*cached);
        for (int round = 0; round < 5; ++round) {
            double readStart = threadCpuMilliseconds();
            const auto throughTree = decodeStoredThroughTree<HistoryList>(text);
            treeReadTimes.push_back(threadCpuMilliseconds() - readStart);
            readStart = threadCpuMilliseconds();
            const auto quick = decodeStored<HistoryList>(text);
            quickReadTimes.push_back(threadCpuMilliseconds() - readStart);
            sameBytes = sameBytes && throughTree && quick && encodeStored(*throughTree) == encodeStored(*quick);
            double start = threadCpuMilliseconds();
            const auto tree = stored_json::dump(JsonCoding<HistoryList>::encode(*cached));
            treeTimes.push_back(threadCpuMilliseconds() - start);
            start = threadCpuMilliseconds();
            const auto streamed = encodeStored(*cached);
            streamedTimes.push_back(threadCpuMilliseconds() - start);
            sameBytes = sameBytes && tree == streamed;
        }
    }

    const auto sequence = programSequence(folder, visits, 8 * visits, items);
    const auto codings = compareCodings(treeFolder, streamedFolder, visits, 3 * visits);
    std::vector<double> firstWall, firstCpu;
    for (int start = 0; start < 3; ++start) {
        const auto [wall, cpu] = firstVisitAfterStart(folder, visit(4 * visits + start));
        firstWall.push_back(wall);
        firstCpu.push_back(cpu);
    }
    const std::string killFolder = home + "/Killed";
    g_mkdir_with_parents(killFolder.c_str(), 0700);
    seed({killFolder}, items);
    const auto killed = bench::killDuringVisits("/proc/self/exe", killFolder, 8);

    const auto before = summary(synchronous);
    const auto queuing = summary(queued);
    const auto answering = summary(answered);
    const auto writer = summary(landed);
    std::vector<double> total;
    for (int i = 0; i < visits; ++i) total.push_back(queued[i] + answered[i]);
    const auto after = summary(total);
    std::printf("history of %d items, %d visits each way (median / worst)\n", items, visits);
    std::printf("before: main thread, synchronous update   %8.2f / %8.2f ms\n", before.median, before.worst);
    std::printf("after:  main thread, queue the visit      %8.3f / %8.3f ms\n", queuing.median, queuing.worst);
    std::printf("after:  main thread, answer and notice    %8.3f / %8.3f ms\n", answering.median, answering.worst);
    std::printf("after:  main thread in all                %8.3f / %8.3f ms\n", after.median, after.worst);
    std::printf("after:  main thread CPU, sidebar, quick open and History window listening %8.2f / %8.2f ms\n", withListeners.cpu.median,
                withListeners.cpu.worst);
    std::printf("after:  writer thread until landed        %8.2f / %8.2f ms\n", writer.median, writer.worst);
    std::printf("shared list read by a window              %8.3f ms (%zu items), notices %d\n", cachedMs, cached ? cached->size() : 0, notices);
    const auto writerCpuFigures = summary(writerCpu);
    const auto rereadCpu = summary(synchronousCpu);
    std::printf("CPU per write, reading the file again (old) %6.2f / %8.2f ms\n", rereadCpu.median, rereadCpu.worst);
    std::printf("writer CPU per write                      %8.2f / %8.2f ms\n", writerCpuFigures.median, writerCpuFigures.worst);
    if (cached) {
        const auto tree = summary(treeTimes), streamed = summary(streamedTimes);
        std::printf("encode items.json, tree then dump (old)   %8.2f ms CPU (median of 5)\n", tree.median);
        std::printf("encode items.json, streamed writer        %8.2f ms CPU (median of 5), %.2fx faster, bytes %s\n", streamed.median,
                    tree.median / streamed.median, sameBytes ? "identical" : "DIFFER");
        const auto treeRead = summary(treeReadTimes), quickRead = summary(quickReadTimes);
        std::printf("decode items.json through the tree (old)  %8.2f ms CPU (median of 5)\n", treeRead.median);
        std::printf("decode items.json, quick reader           %8.2f ms CPU (median of 5), %.2fx faster\n", quickRead.median,
                    treeRead.median / quickRead.median);
        std::printf("old write's encode + decode               %8.2f ms CPU; new %8.2f ms CPU\n", tree.median + treeRead.median,
                    streamed.median + quickRead.median);
    }
    std::printf("start-up read of items.json               %8.2f ms (%.2f ms CPU, %zu items)\n", readWall, readCpu, startupList.size());
    std::printf("\n%d-item history, side by side (median / worst; load average %s)\n", items, loadAverage().c_str());
    std::printf("writer CPU per write    before (tree coding) %8.2f / %8.2f ms   after (streamed) %8.2f / %8.2f ms\n", codings.treeWrite.median,
                codings.treeWrite.worst, codings.streamedWrite.median, codings.streamedWrite.worst);
    std::printf("  of which the visit's edit (finding the revisited item resolves every item's address) %8.2f / %8.2f ms\n", codings.edit.median,
                codings.edit.worst);
    std::printf("start-up read, CPU      before (tree coding) %8.2f / %8.2f ms   after (streamed) %8.2f / %8.2f ms\n", codings.treeRead.median,
                codings.treeRead.worst, codings.streamedRead.median, codings.streamedRead.worst);
    const auto bytes = summary(bytesPerVisit);
    const auto first = summary(firstCpu), firstLanded = summary(firstWall);
    std::printf("\nwith every listener attached (median / worst per visit):\n");
    const auto listenerLine = [](const char* name, const ListenerFigures& figures) {
        std::printf("  %-22s longest main-loop turn %7.2f / %7.2f ms, main thread CPU %7.2f / %7.2f ms, of it outside frames %7.2f / %7.2f ms\n",
                    name, figures.longestTurn.median, figures.longestTurn.worst, figures.cpu.median, figures.cpu.worst,
                    figures.outsideFrames.median, figures.outsideFrames.worst);
    };
    listenerLine("all", withListeners);
    listenerLine("sidebar searching", sidebarOnly);
    listenerLine("quick open shown", quickOpenOnly);
    listenerLine("History window open", historyWindowOnly);
    std::printf("  (goal: the longest turn under %.0f ms; frames are drawn in software here)\n", kListenersGoal);
    std::printf("writer CPU per write of one visit alone   %8.2f / %8.2f ms\n", writerCpuFigures.median, writerCpuFigures.worst);
    std::printf("page loads 1.5 s apart (visit, title, title again with the icon; every other one a revisit): %d loads, %d saves of items.json, "
                "%.2f saves per load   (goal: at most 1)\n",
                sequence.loads, sequence.saves, static_cast<double>(sequence.saves) / sequence.loads);
    std::printf("writer CPU per page load                  %8.2f / %8.2f ms   (goal: median at most %.0f ms)\n", sequence.writerCpu.median,
                sequence.writerCpu.worst, kWriterGoal);
    std::printf("first visit after start, writer CPU       %8.2f / %8.2f ms   (goal: at most %.0f ms), landed after %.2f / %.2f ms\n", first.median,
                first.worst, kFirstVisitGoal, firstLanded.median, firstLanded.worst);
    std::printf("bytes written per visit                   %8.1f MB (items.json and its backup)\n", bytes.median / 1e6);
    std::printf("SIGKILL during visits: %d kills, %d visits reported saved, %d lost\n", killed.kills, killed.reported, killed.lost);
    const bool met = withListeners.longestTurn.worst < kListenersGoal && sequence.writerCpu.median <= kWriterGoal && sequence.saves <= sequence.loads &&
                     first.worst <= kFirstVisitGoal &&
                     killed.lost == 0 && killed.reported > 0;
    std::printf("%s\n", met ? "goals met" : "GOALS NOT MET");
    return met ? 0 : 1;
}
