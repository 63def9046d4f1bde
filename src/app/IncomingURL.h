#pragma once
// Addresses handed to the program by other programs: only web pages and files are taken, and those that
// arrive while the program is still starting wait until its first windows exist.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"

namespace quenmar {

struct IncomingURL {
    Url url;
    // http(s) with a host, or a file URL below the root; nothing for every other address.
    static std::optional<IncomingURL> from(const std::string& text);
    bool operator==(const IncomingURL& other) const { return url == other.url; }
};

class IncomingURLQueue {
public:
    // The parsed addresses for immediate handling once launching has finished; before that they are kept
    // and an empty list is answered.
    std::vector<IncomingURL> enqueue(const std::vector<std::string>& urls);
    // Marks the launch as finished and hands out what was kept, in arrival order (empty the second time).
    std::vector<IncomingURL> finishLaunching();

    bool hasFinishedLaunching() const { return hasFinishedLaunching_; }
    const std::vector<IncomingURL>& pending() const { return pending_; }

private:
    bool hasFinishedLaunching_ = false;
    std::vector<IncomingURL> pending_;
};

}  // namespace quenmar
