/*
 * Checks that the description of the runtime API lists the native messaging methods just for
 * extensions that hold the permission. Four contexts go through one registry, which builds each
 * description from the context it is given.
 */
#include "extensions/engine/RuntimeApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "extensions/engine/ExtensionAccess.h"
#include "extensions/engine/ExtensionApiRegistry.h"

namespace quenmar {
namespace {

bool offers(const nlohmann::json& methods, const std::string& name) { return std::find(methods.begin(), methods.end(), name) != methods.end(); }

// Native messaging is part of the API only for an extension that holds its permission, as in Chromium.
TEST(RuntimeApi, NativeMessagingIsOfferedOnlyWithItsPermission) {
    std::vector<std::unique_ptr<ExtensionApi>> modules;
    // Empty hooks are enough, because the test reads descriptions and calls no method.
    modules.push_back(std::make_unique<RuntimeApi>(RuntimeApi::Hooks{}));
    ExtensionApiRegistry registry(std::move(modules));

    ExtensionApiContext withoutAccess{"ID", "id", nlohmann::json::object(), {}, {}, ""};
    ExtensionApiContext listed = withoutAccess;
    // This context has no access object, so the list of grants made at load has to be enough.
    listed.grantedPermissions = {"nativeMessaging"};
    ExtensionApiContext grantedLater = withoutAccess;
    grantedLater.access = std::make_shared<ExtensionAccess>(SystemClock::shared(), std::set<std::string>{"storage"}, std::set<std::string>{});
    ExtensionApiContext notHeld = grantedLater;
    // Needs an access object of its own. The copy above shares the pointer, so the grant on the
    // next line would otherwise reach this context too.
    notHeld.access = std::make_shared<ExtensionAccess>(SystemClock::shared(), std::set<std::string>{"storage"}, std::set<std::string>{});
    (void)grantedLater.access->grant({{"nativeMessaging"}, {}}, std::nullopt);

    struct Case {
        const char* name;
        const ExtensionApiContext& context;
        bool offered;
    };
    const Case cases[] = {
        {"no permission", withoutAccess, false},
        {"granted at load", listed, true},
        {"granted while running", grantedLater, true},
        {"access without it", notHeld, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto methods = registry.describe(c.context, ExtensionCaller::Surface::Background)["runtime"]["methods"];
        EXPECT_EQ(offers(methods, "sendNativeMessage"), c.offered);
        EXPECT_EQ(offers(methods, "connectNative"), c.offered);
        EXPECT_TRUE(offers(methods, "sendMessage"));
        EXPECT_TRUE(offers(methods, "connect"));
    }
}

}  // namespace
}  // namespace quenmar
