// A native messaging host's traffic must not hold back the window: the host's thread does the reading,
// parsing and encoding, and the main loop only takes finished messages between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "extensions/runtime/BrowserNativeMessagingSession.h"
#include "extensions/runtime/NativeMessagingError.h"
#include "support/Wait.h"
#include "unit/extensions/runtime/NativeHostFixture.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;

// A window that animates on every frame and records when each frame came.
class AnimatedWindow {
public:
    AnimatedWindow() {
        window_.set_title("Animation");
        window_.set_default_size(320, 200);
        area_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
            const double phase = std::fmod(std::chrono::duration<double>(Clock::now().time_since_epoch()).count(), 1.0);
            cairo->set_source_rgb(0.2, 0.4, 0.8);
            cairo->rectangle(phase * (width - 40), height / 2.0 - 20, 40, 40);
            cairo->fill();
        });
        window_.set_child(area_);
        area_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            frames_.push_back(Clock::now());
            timespec cpu {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            frameCpu_.push_back(cpu.tv_sec + cpu.tv_nsec / 1e9);
            area_.queue_draw();
            return true;
        });
        // A source that runs first whenever the loop is free: between two of its turns lies one piece of
        // uninterrupted work of the window's thread.
        probe_ = g_timeout_add_full(
            G_PRIORITY_HIGH, 5,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<AnimatedWindow*>(data);
                timespec cpu {};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
                self->probeCpu_.push_back(cpu.tv_sec + cpu.tv_nsec / 1e9);
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        window_.present();
    }
    ~AnimatedWindow() {
        g_source_remove(probe_);
        window_.hide();
    }
    std::size_t probeCount() const { return probeCpu_.size(); }
    // The longest stretch the loop could not answer, counted in the window thread's own working time, so
    // that the stalls of a crowded machine (which the frame gaps also show) do not count.
    double longestStallSince(std::size_t firstProbe) const {
        double longest = 0;
        for (std::size_t i = firstProbe + 1; i < probeCpu_.size(); ++i) longest = std::max(longest, probeCpu_[i] - probeCpu_[i - 1]);
        return longest;
    }

    std::size_t frameCount() const { return frames_.size(); }
    // The longest time between two frames after the given one (and up to now, so a stall at the end counts).
    double longestGapSince(std::size_t firstFrame) const {
        double longest = 0;
        for (std::size_t i = firstFrame + 1; i < frames_.size(); ++i) {
            longest = std::max(longest, std::chrono::duration<double>(frames_[i] - frames_[i - 1]).count());
        }
        if (!frames_.empty()) longest = std::max(longest, std::chrono::duration<double>(Clock::now() - frames_.back()).count());
        return longest;
    }

    // The longest time the window's thread spent working between two frames: what the window's own work
    // costs, apart from the stalls of a crowded machine, which the wall-clock gap also counts.
    double longestBusyGapSince(std::size_t firstFrame) const {
        double longest = 0;
        for (std::size_t i = firstFrame + 1; i < frameCpu_.size(); ++i) longest = std::max(longest, frameCpu_[i] - frameCpu_[i - 1]);
        return longest;
    }

private:
    Gtk::Window window_;
    Gtk::DrawingArea area_;
    std::vector<Clock::time_point> frames_;
    std::vector<double> frameCpu_;
    std::vector<double> probeCpu_;
    guint probe_ = 0;
};

struct Connection {
    std::shared_ptr<BrowserNativeMessagingSession> session;
    std::optional<std::optional<Error>> started;
    std::vector<nlohmann::json> last;
    std::size_t messages = 0;

    Connection(test::NativeHostFolder& hosts, const std::string& hostName) {
        session = BrowserNativeMessagingSession::connect(
            hostName, test::kExtensionID, hosts.folders(), std::nullopt,
            [this](const nlohmann::json& message) {
                ++messages;
                if (!message.contains("chunk")) last.push_back(message);
            },
            nullptr, [this](std::optional<Error> error) { started = std::move(error); });
    }
};

TEST(NativeMessagingWindow, HostTrafficLeavesTheWindowAnimating) {
    ASSERT_TRUE(test::ensureGtk());
    AnimatedWindow window;
    ASSERT_TRUE(test::waitUntil([&] { return window.frameCount() > 30; }, 10)) << "the window never animated";
    // What this machine gives an idle animating window, for comparison: a crowded machine stalls every
    // process now and then, so the checks below count the window thread's own work between frames.
    const auto idleStart = window.frameCount();
    test::letTimePass(2);  // the idle stretch measured for comparison
    std::printf("idle: longest gap %.1f ms, longest busy stretch %.1f ms\n", window.longestGapSince(idleStart) * 1000,
                window.longestBusyGapSince(idleStart) * 1000);

    test::NativeHostFolder hosts;
    hosts.install("com.example.stream", "stream");
    Connection streaming(hosts, "com.example.stream");
    ASSERT_TRUE(test::waitUntil([&] { return streaming.started.has_value(); }));
    ASSERT_FALSE(streaming.started->has_value());

    // Five seconds of valid 64 KiB frames, each within every limit.
    const auto streamStart = window.frameCount();
    const auto streamProbe = window.probeCount();
    const auto streamStartTime = Clock::now();
    ASSERT_TRUE(streaming.session->send("go", nullptr).ok());
    ASSERT_TRUE(test::waitUntil([&] { return !streaming.last.empty(); }, 60));
    const double streamSeconds = std::chrono::duration<double>(Clock::now() - streamStartTime).count();
    const double streamGap = window.longestGapSince(streamStart);
    const double streamBusy = window.longestBusyGapSince(streamStart);
    const double streamStall = window.longestStallSince(streamProbe);
    const auto streamFrames = window.frameCount() - streamStart;
    ASSERT_TRUE(streaming.last[0].contains("done")) << streaming.last[0].dump();
    const auto sent = streaming.last[0]["done"].get<std::size_t>();
    EXPECT_EQ(streaming.messages, sent + 1);  // nothing lost or refused
    EXPECT_TRUE(streaming.session->isConnected());
    std::printf("streaming: %zu frames of 64 KiB in %.1f s, %.1f frames/s painted, longest gap %.1f ms, longest busy stretch %.1f ms, longest stall %.1f ms\n",
                sent, streamSeconds, streamFrames / streamSeconds, streamGap * 1000, streamBusy * 1000, streamStall * 1000);
    // Reading and decoding on the window's thread once painted 8 to 14 frames a second here. The frame rate
    // is printed only: on a crowded machine it measures the machine. The window thread's own work between two
    // turns of its loop (counted in its processor time) judges the program.
    EXPECT_GT(streamFrames, 0u);
    EXPECT_LT(streamStall, 0.250);

    // One message at the size limit, and one just over it, to a host that reads and drops everything.
    hosts.install("com.example.sink", "silent");
    Connection sink(hosts, "com.example.sink");
    ASSERT_TRUE(test::waitUntil([&] { return sink.started.has_value(); }));
    ASSERT_FALSE(sink.started->has_value());
    struct Case {
        const char* label;
        std::size_t textBytes;
        bool refused;
    };
    const Case cases[] = {
        {"64 MiB message", kMaximumOutgoingBodyBytes - 2, false},
        {"one byte over the limit", kMaximumOutgoingBodyBytes - 1, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.label);
        nlohmann::json message = std::string(item.textBytes, 'm');
        std::optional<std::optional<Error>> written;
        const auto first = window.frameCount();
        const auto firstProbe = window.probeCount();
        ASSERT_TRUE(sink.session->send(std::move(message), [&](std::optional<Error> error) { written = std::move(error); }).ok());
        ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }, 60));
        const double gap = window.longestGapSince(first);
        const double busy = window.longestBusyGapSince(first);
        const double stall = window.longestStallSince(firstProbe);
        std::printf("%s: longest gap %.1f ms, longest busy stretch %.1f ms, longest stall %.1f ms\n", item.label, gap * 1000, busy * 1000,
                    stall * 1000);
        // Encoding 64 MiB on the window's thread once held it for seconds.
        EXPECT_LT(stall, 0.250);
        ASSERT_EQ(written->has_value(), item.refused);
        if (item.refused) {
            EXPECT_TRUE(isError(**written, BrowserNativeMessagingError::messageTooLarge));
        }
    }
    streaming.session->close();
    sink.session->close();
}

}  // namespace
}  // namespace quenmar
