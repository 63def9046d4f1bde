// Started where no display can be opened (an X server gone, a wrong DISPLAY): the program says so and
// ends with an error status instead of crashing inside the toolkit or WebKit.
#include <gtest/gtest.h>

#include "support/ProgramHarness.h"

namespace quenmar {
namespace {

TEST(NoDisplayProgram, SaysTheDisplayCannotBeOpenedAndExitsWithAnError) {
    test::ProgramHarness harness;
    // No X server listens on this display, or none is set; no Wayland display either. The time limit only
    // keeps a hang from stalling the run.
    const std::pair<const char*, const char*> cases[] = {
        {"DISPLAY=:9917", "Quenmar can’t open the display “:9917”."},
        {"-u DISPLAY", "Quenmar can’t start: no display is set (DISPLAY is empty)."},
    };
    for (const auto& [environment, said] : cases) {
        SCOPED_TRACE(environment);
        const auto output = harness.runCommand(std::string("env ") + environment + " WAYLAND_DISPLAY= timeout 60 '" +
                                               test::ProgramHarness::builtBundle() + "/Contents/MacOS/quenmar' 2>&1; echo \"status $?\"");
        EXPECT_NE(output.find(said), std::string::npos) << output;
        EXPECT_NE(output.find("status 1\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
        EXPECT_EQ(output.find("WebKit"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace quenmar
