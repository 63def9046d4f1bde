/*
 * Maps the system version to a Safari-style version part, and reads or replaces that part in an
 * engine's user agent string.
 */
#include "web/UserAgent.h"

#include <cstdio>

namespace quenmar {

std::string userAgentApplicationName(int major, int minor) {
    // System 11.6 gives Version/15.6, 14.2 gives Version/17.2, and 26.0 stays Version/26.0.
    int mapped = major < 12 ? 15 : (major <= 15 ? major + 3 : major);
    return "Version/" + std::to_string(mapped) + "." + std::to_string(minor) + " Safari/605.1.15";
}

std::optional<std::pair<int, int>> versionInUserAgent(const std::string& userAgent) {
    auto at = userAgent.find("Version/");
    if (at == std::string::npos) return std::nullopt;
    int major = 0, minor = 0;
    // The 8 skips "Version/" itself; one number is enough, so "Version/17" gives 17 and 0.
    if (std::sscanf(userAgent.c_str() + at + 8, "%d.%d", &major, &minor) < 1) return std::nullopt;
    return std::make_pair(major, minor);
}

std::string buildUserAgent(const std::string& engineDefault, const std::string& applicationName) {
    auto at = engineDefault.find("Version/");
    if (at == std::string::npos) return engineDefault.empty() ? applicationName : engineDefault + " " + applicationName;
    return engineDefault.substr(0, at) + applicationName;
}

}  // namespace quenmar
