#pragma once
// The user agent the browser presents: the engine's platform part followed by our application name.
#include <optional>
#include <string>

namespace quenmar {

// "Version/<v> Safari/605.1.15", where v maps the system version: below 12 -> 15.minor, 12…15 -> +3,
// 16 and above unchanged.
std::string userAgentApplicationName(int major, int minor);

// The "Version/x.y" found in an engine's default user agent, as the system version to map.
std::optional<std::pair<int, int>> versionInUserAgent(const std::string& userAgent);

// The whole user agent: the default agent's text up to and excluding its own "Version/" part, then ours.
// Without such a part our name is appended after a blank.
std::string buildUserAgent(const std::string& engineDefault, const std::string& applicationName);

}  // namespace quenmar
