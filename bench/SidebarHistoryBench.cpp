// Grouping a large history for the sidebar's search (50,000 visits over 90 days, 2,000 sites by default):
// the day and site grouping of a new set of visits, then the rows of a one-letter query, as each
// keystroke after it rebuilds them.
//   build-rel/bench/quenmar_sidebar_history_bench [visits] [query] [runs]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "workspace/sidebar/SidebarHistory.h"

using namespace quenmar;

namespace {

using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The thread's own CPU time: on a busy machine the wall clock also counts the time others had the core.
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

std::vector<sidebar::WorkspaceRecentSummary> makeVisits(int count, Date now) {
    std::vector<sidebar::WorkspaceRecentSummary> visits;
    visits.reserve(std::size_t(count));
    const char* words[] = {"News", "Weather", "Café menu", "Docs", "Mail", "Shop", "Video", "Maps"};
    for (int i = 0; i < count; ++i) {
        const std::string host = "www.site" + std::to_string(i % 2000) + ".example";
        auto url = *Url::parse("https://" + host + "/path/" + std::to_string(i) + "?q=" + std::to_string(i * 7));
        // Newest first, spread over 90 days.
        const Date at = now - std::chrono::seconds(std::int64_t(i) * 90 * 86400 / count);
        visits.push_back({url, std::string(words[i % 8]) + " page " + std::to_string(i), nullptr, host, at});
    }
    return visits;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
    const std::string query = argc > 2 ? argv[2] : "a";
    const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    const Date now = std::chrono::system_clock::now();
    const auto visits = makeVisits(count, now);
    const sidebar::SearchMatcher search(query);
    std::vector<double> grouping, rows, total, cpu;
    std::size_t rowCount = 0;
    for (int run = 0; run < runs; ++run) {
        auto copy = visits;
        const double cpuStart = threadCpuMilliseconds();
        const auto start = SteadyClock::now();
        sidebar::HistoryGrouping groups(std::move(copy), now);
        const double grouped = millisecondsSince(start);
        const auto rowsStart = SteadyClock::now();
        rowCount = groups.rows(search).size();
        rows.push_back(millisecondsSince(rowsStart));
        grouping.push_back(grouped);
        total.push_back(millisecondsSince(start));
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
    const auto report = [](const char* name, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        std::printf("%-32s median %7.2f ms   worst %7.2f ms\n", name, times[times.size() / 2], times.back());
    };
    std::printf("%d visits, query \"%s\", %zu rows, %d runs\n", count, query.c_str(), rowCount, runs);
    report("grouping (days and sites)", grouping);
    report("rows for the query", rows);
    report("grouping + rows", total);
    report("grouping + rows, CPU time", cpu);
    return 0;
}
