// Program entry: the renderer, settings and languages are settled before the toolkit starts.
#include <glib.h>
#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "app/GraphicsRenderer.h"
#include "base/LaunchMode.h"
#include "app/ProgramEntry.h"
#include "data/SettingsAddressResolver.h"
#include "app/gtk/DisplayLossReport.h"
#include "app/gtk/QuenmarApplication.h"
#include "foundation/Localization.h"
#include "foundation/Logger.h"
#include "web/gtk/PrivateWebKit.h"

int main(int argc, char* argv[]) {
    using namespace quenmar;
    std::signal(SIGPIPE, SIG_IGN);
    // GTK reads its renderer once, when it opens the display.
    chooseGraphicsRenderer();

    auto preparation = prepareLaunch(executablePath(), SystemService::shared(), UserDefaults::standard());
    installItemAddressResolver();

    // The interface language holds for this process only and must be set before any text is loaded.
    const auto languageVariable = gettextLanguageVariable(preparation.interfaceLanguages);
    if (!languageVariable.empty()) g_setenv("LANGUAGE", languageVariable.c_str(), TRUE);
    std::setlocale(LC_ALL, "");
    if (const auto& bundle = mainBundle()) bindtextdomain(kTextDomain, (bundle->resourcesPath + "/locale").c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");

    // Without a display the toolkit and WebKit fail deep inside; say so and stop before either is used.
    if (!gtk_init_check()) {
        const char* display = g_getenv("DISPLAY");
        const auto message = displayUnavailableMessage(display ? std::optional<std::string>(display) : std::nullopt);
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    reportDisplayLoss();

    if (!private_webkit::setPreferredLanguages(preparation.webContentLanguages)) {
        Logger::system("WebKit could not apply the web content language preference.");
    }

    auto application = QuenmarApplication::create(preparation.isGeneratedApp);
    return application->run(argc, argv);
}
