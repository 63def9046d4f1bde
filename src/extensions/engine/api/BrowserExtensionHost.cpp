/*
 * Answers idle and notification calls of extensions from two callbacks and a notification centre.
 * handle checks the arguments, turns the extension's own notification ID into a system identifier
 * and passes the work on; refusals of bad arguments come back at once, while most notification
 * answers arrive through chained callbacks. No list of notifications is kept here: getAll, clear
 * and update ask the centre each time and find their entries by identifier. Callbacks that use the
 * host hold a reference from anchor_ and stop when it is dead.
 */
#include "extensions/engine/api/BrowserExtensionHost.h"

#include <glib.h>

#include <cmath>
#include <set>

namespace quenmar {
namespace {

using nlohmann::json;

// Followed by the encoded extension identifier, a dot and the encoded notification ID. Base64 has
// no dot, so the first dot after the prefix is the border between the two.
constexpr const char* kSystemPrefix = "quenmar.extension.";

// The failure kind travels as the numeric code of the error: 1 for an invalid argument, 2 for
// unavailable, 3 for denied permission.
Error hostFailure(BrowserExtensionHostFailure kind, std::string text) { return failure(std::move(text), static_cast<int>(kind)); }
Error invalidArgument(std::string text) { return hostFailure(BrowserExtensionHostFailure::invalidArgument, std::move(text)); }
Error unavailable(std::string text) { return hostFailure(BrowserExtensionHostFailure::unavailable, std::move(text)); }

// Encodes by length, not up to a zero byte. GLib allocates the result, so it is copied and then
// freed with g_free.
std::string base64(const std::string& text) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out = encoded;
    g_free(encoded);
    return out;
}

// Strict: only text that encodes back to exactly itself counts, and the bytes must be UTF-8.
std::optional<std::string> decodeBase64Text(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // Checked beforehand because g_base64_decode skips characters outside the alphabet instead of
    // failing.
    for (char c : text)
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return std::nullopt;
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    // Encoding again catches texts that differ but decode alike: "QQ==" and "QR==" both give "A",
    // and only the first is what base64 writes. One identifier thus has exactly one accepted
    // spelling.
    if (base64(out) != text || !g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
    return out;
}

std::string newIdentifier() {
    gchar* uuid = g_uuid_string_random();
    std::string out = uuid;
    g_free(uuid);
    for (auto& c : out) c = static_cast<char>(g_ascii_toupper(c));
    return out;
}

// Lets floating-point JSON numbers through as well; idleInterval then checks that the value is
// whole.
bool isNumberArgument(const json& value) { return value.is_number(); }

}  // namespace

// 15 and 60.0 are accepted; 14, 15.5, a string or a second argument are refused, all with the same
// text.
Result<double> BrowserExtensionHost::idleInterval(const std::string& api, const json& arguments) {
    const auto refusal = [&] { return invalidArgument(api + " requires an integer interval of at least 15 seconds."); };
    if (!arguments.is_array() || arguments.size() != 1 || !isNumberArgument(arguments[0])) return refusal();
    const double interval = arguments[0].get<double>();
    if (!std::isfinite(interval) || interval < 15 || std::floor(interval) != interval) return refusal();
    return interval;
}

BrowserExtensionHost::BrowserExtensionHost(std::unique_ptr<BrowserExtensionNotificationCenter> notifications,
                                           std::function<double()> idleSeconds, std::function<bool()> isLocked)
    : notifications_(std::move(notifications)), idleSeconds_(std::move(idleSeconds)), isLocked_(std::move(isLocked)) {}

// Answers of the notification centre may still be on their way; with the anchor cut they find
// their reference dead and return before they touch notifications_.
BrowserExtensionHost::~BrowserExtensionHost() { anchor_.cut(); }

// The closing dot keeps identifiers apart when one encoding begins with another: "abc" gives
// "YWJj" and "abcdef" gives "YWJjZGVm", so without the dot the first would also match the second's
// notifications.
std::string BrowserExtensionHost::notificationPrefix(const std::string& extensionIdentifier) {
    return kSystemPrefix + base64(extensionIdentifier) + ".";
}

Result<std::string> BrowserExtensionHost::systemIdentifier(const std::string& notificationIdentifier, const std::string& extensionIdentifier) {
    // The limit applies to the ID before encoding; 2048 bytes become 2732 characters of base64.
    if (notificationIdentifier.empty() || notificationIdentifier.size() > kMaximumIdentifierBytes)
        return invalidArgument("Notification ID must contain between 1 and 2048 UTF-8 bytes.");
    return notificationPrefix(extensionIdentifier) + base64(notificationIdentifier);
}

// Undoes systemIdentifier. A further dot ends up in the second part and makes its decoding fail,
// so only the exact two-part form is accepted.
std::optional<std::pair<std::string, std::string>> BrowserExtensionHost::parseSystemIdentifier(const std::string& systemIdentifier) {
    const std::string prefix = kSystemPrefix;
    if (systemIdentifier.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string rest = systemIdentifier.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos) return std::nullopt;
    auto extension = decodeBase64Text(rest.substr(0, dot));
    auto notification = decodeBase64Text(rest.substr(dot + 1));
    if (!extension || !notification) return std::nullopt;
    return std::pair{*extension, *notification};
}

// A null previous means a new notification, which needs a title and a message. Otherwise the
// options are laid over a copy of the previous content, and what they leave out stays as it was.
// The options must be a JSON object, which handle checks before it calls.
Result<ExtensionNotificationContent> BrowserExtensionHost::makeContent(const json& options, const std::string& extensionName,
                                                                       const ExtensionNotificationContent* previous) {
    // Applies to updates too; a missing type, or one that is not a string, passes as basic.
    if (auto type = options.find("type"); type != options.end() && type->is_string() && type->get<std::string>() != "basic")
        return unavailable("Quenmar supports basic text notifications; " + type->get<std::string>() + " notifications are unavailable.");
    ExtensionNotificationContent content = previous ? *previous : ExtensionNotificationContent{};
    const bool creating = previous == nullptr;
    struct Field {
        const char* option;
        std::size_t limit;
        bool required;
    };
    for (const Field& field : {Field{"title", 4096, true}, Field{"message", 16384, true}, Field{"contextMessage", 4096, false}}) {
        auto it = options.find(field.option);
        // Only an absent key is skipped. A key that is present with null fails the text check
        // below.
        if (it == options.end()) {
            if (creating && field.required) return invalidArgument(std::string("Notification ") + field.option + " is required.");
            continue;
        }
        // The limits count bytes, not characters, so text outside ASCII reaches them sooner.
        if (!it->is_string() || it->get_ref<const std::string&>().size() > field.limit)
            return invalidArgument(std::string("Notification ") + field.option + " must be text no longer than " +
                                   std::to_string(field.limit) + " bytes.");
        const auto& text = it->get_ref<const std::string&>();
        // The subtitle carries the extension's name in front, so the user can see who is speaking:
        // "Mail" with the context "Inbox" gives "Mail — Inbox", and an empty context leaves just
        // "Mail".
        if (std::string(field.option) == "title") content.title = text;
        else if (std::string(field.option) == "message") content.body = text;
        else content.subtitle = text.empty() ? extensionName : extensionName + " \u2014 " + text;
    }
    // An update without contextMessage keeps the subtitle it had; a new notification gets the bare
    // name.
    if (creating && !options.contains("contextMessage")) content.subtitle = extensionName;
    // A silent value that is not a boolean is ignored: a new notification then has sound, and an
    // updated one keeps its setting.
    if (auto silent = options.find("silent"); silent != options.end() && silent->is_boolean()) content.sound = !silent->get<bool>();
    else if (creating) content.sound = true;
    // Buttons become actions of the desktop notification, so that clicks on them reach the extension.
    if (auto buttons = options.find("buttons"); buttons != options.end() && buttons->is_array()) {
        // An array replaces the whole set, so an empty one removes the buttons of an updated
        // notification; without an array the old ones stay.
        content.buttons.clear();
        for (const auto& button : *buttons) {
            // Entries without a text title are skipped and do not count towards the two.
            if (content.buttons.size() == 2) break;
            if (button.is_object() && button.contains("title") && button["title"].is_string())
                content.buttons.push_back(button["title"].get<std::string>().substr(0, 4096));
        }
    }
    return content;
}

Result<std::string> BrowserExtensionHost::idleState(double intervalSeconds) const {
    // A locked screen comes first, so "locked" is reported even when no idle time can be had.
    if (isLocked_ && isLocked_()) return std::string("locked");
    // NAN stands for a missing source and falls into the same refusal as a bad reading.
    const double idle = idleSeconds_ ? idleSeconds_() : NAN;
    if (!std::isfinite(idle) || idle < 0) return unavailable(kIdleUnavailableText);
    // Reaching the interval is enough: for 15 seconds, an idle time of 15 gives "idle" and 14.9
    // gives "active".
    return std::string(idle >= intervalSeconds ? "idle" : "active");
}

// Asks the user only while the question is still open. A decided status is answered directly, and
// whatever is neither authorized nor provisional counts as denied.
void BrowserExtensionHost::ensureNotificationAuthorization(std::function<void(Status)> done) {
    const auto alive = anchor_.ref();
    notifications_->authorizationStatus([this, alive, done = std::move(done)](NotificationAuthorization status) {
        if (!alive) return;
        if (status == NotificationAuthorization::notDetermined) {
            notifications_->requestAuthorization([done](Result<bool> granted) {
                // Two different failures: the request itself went wrong, whose error is passed on,
                // or the user said no.
                if (!granted) return done(granted.error());
                if (!*granted) return done(hostFailure(BrowserExtensionHostFailure::notificationPermissionDenied, kPermissionDeniedText));
                done(success());
            });
            return;
        }
        if (status == NotificationAuthorization::authorized || status == NotificationAuthorization::provisional) return done(success());
        done(hostFailure(BrowserExtensionHostFailure::notificationPermissionDenied, kPermissionDeniedText));
    });
}

// Asks for the pending requests first and for the delivered ones inside that answer, then joins
// the lists in this order. An identifier in both lists comes up twice, which the callers bear:
// getAll collects keys of an object, and clear and update stop at the first match.
void BrowserExtensionHost::allRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) {
    const auto alive = anchor_.ref();
    notifications_->pendingRequests([this, alive, done = std::move(done)](std::vector<ExtensionNotificationRequest> pending) mutable {
        if (!alive) return;
        notifications_->deliveredRequests([pending = std::move(pending), done = std::move(done)](std::vector<ExtensionNotificationRequest> delivered) mutable {
            pending.insert(pending.end(), delivered.begin(), delivered.end());
            done(std::move(pending));
        });
    });
}

void BrowserExtensionHost::handle(const std::string& api, const json& arguments, const std::string& extensionIdentifier,
                                  const std::string& extensionName, std::function<void(Result<json>)> done) {
    // Every notification identifier is built on the extension's identity, so nothing is done
    // without one.
    if (extensionIdentifier.empty()) return done(invalidArgument("The extension identity is missing."));
    // Arguments that are not an array are treated as an empty list, and the checks of each call
    // then decide.
    const json args = arguments.is_array() ? arguments : json::array();
    const auto alive = anchor_.ref();

    if (api == "idle.queryState") {
        auto interval = idleInterval(api, args);
        if (!interval) return done(interval.error());
        auto state = idleState(*interval);
        if (!state) return done(state.error());
        return done(json(*state));
    }
    if (api == "notifications.getPermissionLevel") {
        if (!args.empty()) return done(invalidArgument("notifications.getPermissionLevel takes no arguments."));
        return notifications_->authorizationStatus([done](NotificationAuthorization status) {
            // Only reads the status and never prompts, so a user who has not been asked yet shows
            // up as "denied".
            const bool granted = status == NotificationAuthorization::authorized || status == NotificationAuthorization::provisional;
            done(json(granted ? "granted" : "denied"));
        });
    }
    if (api == "notifications.getAll") {
        if (!args.empty()) return done(invalidArgument("notifications.getAll takes no arguments."));
        const std::string prefix = notificationPrefix(extensionIdentifier);
        return allRequests([prefix, done](std::vector<ExtensionNotificationRequest> requests) {
            json result = json::object();
            for (const auto& request : requests) {
                if (request.identifier.rfind(prefix, 0) != 0) continue;
                // The answer has the extension's own IDs as keys, without the system prefix; a
                // remainder that does not decode is left out.
                if (auto identifier = decodeBase64Text(request.identifier.substr(prefix.size()))) result[*identifier] = true;
            }
            done(result);
        });
    }
    if (api == "notifications.clear") {
        if (args.size() != 1 || !args[0].is_string()) return done(invalidArgument("notifications.clear requires a notification ID."));
        auto system = systemIdentifier(args[0].get<std::string>(), extensionIdentifier);
        if (!system) return done(system.error());
        // The lists are read first because the reply has to say whether there was such a
        // notification.
        return allRequests([this, alive, system = *system, done](std::vector<ExtensionNotificationRequest> requests) {
            if (!alive) return;
            for (const auto& request : requests) {
                if (request.identifier != system) continue;
                notifications_->removeRequests({system});
                return done(json(true));
            }
            done(json(false));
        });
    }
    if (api == "notifications.create") {
        // Two forms are taken: the options alone, or a text ID followed by the options.
        const bool withIdentifier = args.size() == 2 && args[0].is_string() && args[1].is_object();
        if (!(args.size() == 1 && args[0].is_object()) && !withIdentifier)
            return done(invalidArgument("notifications.create requires notification options and an optional ID."));
        std::string identifier = withIdentifier ? args[0].get<std::string>() : "";
        // An empty ID is treated like a missing one: the notification gets a random ID, which the
        // reply hands to the extension.
        if (identifier.empty()) identifier = newIdentifier();
        auto system = systemIdentifier(identifier, extensionIdentifier);
        if (!system) return done(system.error());
        // Built before authorization is asked for, so faulty options are refused without a prompt
        // to the user.
        auto content = makeContent(withIdentifier ? args[1] : args[0], extensionName, nullptr);
        if (!content) return done(content.error());
        ExtensionNotificationRequest request{*system, *content};
        return ensureNotificationAuthorization([this, alive, request, identifier, done](Status authorized) {
            if (!alive) return;
            if (!authorized) return done(authorized.error());
            notifications_->add(request, [identifier, done](Status added) {
                if (!added) return done(added.error());
                // Replies with the ID the extension knows, not with the system identifier.
                done(json(identifier));
            });
        });
    }
    if (api == "notifications.update") {
        if (args.size() != 2 || !args[0].is_string() || !args[1].is_object())
            return done(invalidArgument("notifications.update requires a notification ID and options."));
        auto system = systemIdentifier(args[0].get<std::string>(), extensionIdentifier);
        if (!system) return done(system.error());
        // Copied because args ends with this call, while the callback may run later.
        const json options = args[1];
        return allRequests([this, alive, system = *system, options, extensionName, done](std::vector<ExtensionNotificationRequest> requests) {
            if (!alive) return;
            // Points into the requests of this callback, so it must not be kept for the next one;
            // makeContent copies the content it needs.
            const ExtensionNotificationRequest* found = nullptr;
            for (const auto& request : requests)
                if (request.identifier == system) {
                    found = &request;
                    break;
                }
            // Decided before the options are examined, so an unknown ID gives false even when the
            // options are faulty.
            if (!found) return done(json(false));
            auto content = makeContent(options, extensionName, &found->content);
            if (!content) return done(content.error());
            // Takes the same system identifier as the notification it stands in for, and nothing
            // is removed beforehand.
            ExtensionNotificationRequest replacement{system, *content};
            ensureNotificationAuthorization([this, alive, replacement, done](Status authorized) {
                if (!alive) return;
                if (!authorized) return done(authorized.error());
                notifications_->add(replacement, [done](Status added) {
                    if (!added) return done(added.error());
                    done(json(true));
                });
            });
        });
    }
    done(unavailable(api + " is not supported by Quenmar's internal extension bridge."));
}

}  // namespace quenmar
