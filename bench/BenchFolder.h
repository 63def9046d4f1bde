#pragma once
// A bench's scratch folder in the temporary folder, removed with all it holds on every return from main,
// so that runs leave nothing behind however they end.
#include <glib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quenmar::bench {

class BenchFolder {
public:
    // name: the folder's prefix, e.g. "quenmar-archive-bench".
    explicit BenchFolder(const std::string& name) {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp((name + "-XXXXXX").c_str(), &error);
        if (!made) {
            const std::string message = error ? error->message : "cannot make a temporary folder";
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
        path_ = made;
        g_free(made);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& path() const { return path_; }

    // The home and XDG folders point here, so that what the toolkit and WebKit keep stays in the folder too.
    void becomeHome() const {
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) g_setenv(variable, path_.c_str(), TRUE);
    }

private:
    std::string path_;
};

}  // namespace quenmar::bench
