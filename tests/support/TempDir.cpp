/*
 * Makes a uniquely named folder for a test and deletes its tree when the owner goes, with helpers
 * that read and write whole files as raw bytes. A file that cannot be opened reads as empty text.
 */
#include "support/TempDir.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quenmar::test {
namespace {
void removeTree(const std::string& path) {
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const char* name = g_dir_read_name(dir)) {
            const std::string child = path + "/" + name;
            // A link to a folder also passes the IS_DIR test, so links are told apart and only
            // unlinked; following one would delete files outside the tree.
            if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK)) removeTree(child);
            else g_unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}
}  // namespace

TempDir::TempDir() {
    gchar* made = g_dir_make_tmp("quenmar-test-XXXXXX", nullptr);
    if (!made) throw std::runtime_error("cannot make a temporary folder");
    path_ = made;
    g_free(made);
}

TempDir::~TempDir() { removeTree(path_); }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace quenmar::test
