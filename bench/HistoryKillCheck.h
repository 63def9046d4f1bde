#pragma once
// The history's crash check: a process of its own records visits through the history writer and says
// on a pipe each one the writer reported saved; it is killed (SIGKILL) while it writes, again and again,
// and every visit it reported must then be in the stored history (file or backup, as a start reads it).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "data/StoreWriter.h"
#include "foundation/JsonConventions.h"

namespace quenmar::bench {

inline constexpr const char* kRecordVisitsArgument = "--record-visits";

inline std::string killCheckVisitAddress(int round, int visit) {
    return "https://killed" + std::to_string(round) + ".example/visit/" + std::to_string(visit);
}

// The recording process's body: visits until killed, each reported once its write has landed.
[[noreturn]] inline void recordVisitsUntilKilled(const std::string& folder, int round, int reportFd) {
    auto writer = std::make_shared<StoreWriter<HistoryList>>(
        ProtectedFile::Location("items.json", folder),
        [](HistoryList& list, const std::string& source) { return SystemService::repairHistory(list, source, SystemClock::shared().now()); },
        [] { return HistoryList{}; }, true);
    (void)writer->readNow();
    for (int visit = 0;; ++visit) {
        auto item = std::make_shared<QMItem>(makeUuid(), "url", killCheckVisitAddress(round, visit));
        writer->update([item](HistoryList& list) { return SystemService::insertVisit(item, list, SystemClock::shared().now()); }, nullptr, nullptr);
        writer->flush();
        const std::string line = std::to_string(visit) + "\n";
        if (::write(reportFd, line.data(), line.size()) < 0) std::_Exit(1);
    }
}

struct KillCheck {
    int kills = 0;
    int reported = 0;
    int lost = 0;
};

// Kills a recording process `rounds` times at a random moment of its writes.
inline KillCheck killDuringVisits(const std::string& executable, const std::string& folder, int rounds) {
    KillCheck check;
    std::mt19937 random(20261216);
    std::set<std::string> reportedAddresses;
    for (int round = 0; round < rounds; ++round) {
        int report[2];
        if (::pipe(report) != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            const std::string fd = std::to_string(report[1]), number = std::to_string(round);
            ::execl(executable.c_str(), executable.c_str(), kRecordVisitsArgument, folder.c_str(), number.c_str(), fd.c_str(), nullptr);
            std::_Exit(127);
        }
        ::close(report[1]);
        // After a few landed visits, at a random moment of a later one.
        FILE* lines = ::fdopen(report[0], "r");
        int last = -1, wanted = 2 + static_cast<int>(random() % 3);
        char buffer[64];
        while (last < wanted && std::fgets(buffer, sizeof buffer, lines)) last = std::atoi(buffer);
        ::usleep(static_cast<useconds_t>(random() % 150'000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        while (std::fgets(buffer, sizeof buffer, lines)) last = std::atoi(buffer);
        std::fclose(lines);
        ++check.kills;
        for (int visit = 0; visit <= last; ++visit) reportedAddresses.insert(killCheckVisitAddress(round, visit));
    }
    check.reported = static_cast<int>(reportedAddresses.size());
    const ProtectedFile::Location location("items.json", folder);
    auto stored = ProtectedFile::read<HistoryList>(location);
    std::set<std::string> present;
    if (stored && *stored) {
        for (const auto& item : **stored) present.insert(item->content());
    }
    for (const auto& address : reportedAddresses) check.lost += present.count(address) ? 0 : 1;
    return check;
}

}  // namespace quenmar::bench
