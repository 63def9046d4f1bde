// quenmar-content-rules FOLDER IDENTIFIER: compiles the content-rule list read from standard input into
// the WebKit content filter store in FOLDER, under IDENTIFIER. WebKit parses a list on the thread that asks
// for it, which held the browser's main loop for hundreds of milliseconds with a long list; here it holds
// only this process. Exit status 0 once the compiled list is stored; 1 with WebKit's message on standard
// output when the rules are refused (WebKit logs on standard error); 2 when the call itself is wrong.
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
    GMainLoop* loop = nullptr;
    std::string error;
    bool stored = false;
};

GBytes* readStandardInput() {
    std::string text;
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, count);
    if (std::ferror(stdin)) return nullptr;
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(), +[](gpointer text) { delete static_cast<std::string*>(text); }, owned);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || !*argv[1] || !*argv[2]) {
        std::fprintf(stderr, "Usage: quenmar-content-rules FOLDER IDENTIFIER < rules.json\n");
        return 2;
    }
    GBytes* rules = readStandardInput();
    if (!rules) {
        std::fprintf(stderr, "The content rules could not be read.\n");
        return 2;
    }
    Outcome outcome;
    outcome.loop = g_main_loop_new(nullptr, FALSE);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(argv[1]);
    webkit_user_content_filter_store_save(
        store, argv[2], rules, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto& outcome = *static_cast<Outcome*>(data);
            GError* error = nullptr;
            if (auto* filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error)) {
                webkit_user_content_filter_unref(filter);
                outcome.stored = true;
            } else {
                outcome.error = error && error->message ? error->message : "The content rules could not be compiled.";
                if (error) g_error_free(error);
            }
            g_main_loop_quit(outcome.loop);
        },
        &outcome);
    g_bytes_unref(rules);
    g_main_loop_run(outcome.loop);
    g_main_loop_unref(outcome.loop);
    g_object_unref(store);
    if (outcome.stored) return 0;
    std::printf("%s\n", outcome.error.c_str());
    return 1;
}
