// Quitting while the history's file is being rewritten: the quit waits for the write, so that a large
// "items.json" is left whole, parses, and holds the visit that started the write.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/JsonConventions.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::HttpResponse;
using test::ProgramHarness;

// Tens of megabytes of history take the writer long enough to be mid-write when the quit comes.
constexpr int kSeededVisits = 150'000;

TEST(HistoryWriteAtQuitProgram, QuitWaitsForALargeHistoryWrite) {
    test::LoopbackServer server;
    ProgramHarness harness;
    server.route("/start", HttpResponse::page("Start Page"));
    nlohmann::json items = nlohmann::json::array();
    const auto seen = toReferenceSeconds(std::chrono::system_clock::now() - std::chrono::hours(1));
    for (int k = 0; k < kSeededVisits; ++k) {
        items.push_back({{"uuid", "SEEDED-" + std::to_string(k)},
                         {"type", "url"},
                         {"content", "https://seeded-" + std::to_string(k) + ".example/some/longer/path/to/a/page?query=" + std::to_string(k)},
                         {"title", "A seeded page with a title of ordinary length, number " + std::to_string(k)},
                         {"lastVisitedAt", seen}});
    }
    const auto itemsPath = harness.dataDirectory() + "/Data/items.json";
    harness.runCommand("mkdir -p '" + harness.dataDirectory() + "/Data'");
    test::writeText(itemsPath, items.dump());
    items = nullptr;

    // The page's load records a visit, which queues the rewrite of the whole file; the quit follows at once.
    const pid_t browser = harness.launch({server.url("/start")});
    ASSERT_TRUE(harness.waitForWindowTitle("Start Page", 60)) << harness.output(browser);
    const auto exitCode = harness.terminate(browser, test::kWaitSeconds * 2);
    ASSERT_TRUE(exitCode.has_value()) << "the quit did not end: " << harness.output(browser);
    EXPECT_EQ(*exitCode, 0) << harness.output(browser);

    const auto stored = nlohmann::json::parse(test::readText(itemsPath), nullptr, false);
    ASSERT_FALSE(stored.is_discarded()) << "items.json was left cut short";
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kSeededVisits) + 1);
    bool visited = false;
    for (const auto& item : stored) visited = visited || item.value("content", "") == server.url("/start");
    EXPECT_TRUE(visited) << "the visit that started the write is missing";

    const auto output = harness.output(browser);
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
    EXPECT_EQ(output.find("check failed"), std::string::npos) << output;
}

}  // namespace
}  // namespace quenmar
