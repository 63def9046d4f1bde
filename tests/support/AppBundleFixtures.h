#pragma once
// Small app bundles and images for tests of generated apps.
#include <string>

namespace quenmar::test {

// A valid PNG of the given size (one opaque colour).
std::string makePng(int width, int height);
// An icns file holding a PNG for each of the given pixel sizes.
std::string makeIcns(const std::initializer_list<int>& sizes = {16, 1024});
// Writes <path>/Contents/{Info.plist, MacOS/<executable>, Resources/marker}; the executable is a shell script.
void makeBundle(const std::string& path, const std::string& version, const std::string& identifier = "org.quenmar.Quenmar",
                const std::string& executable = "quenmar", const std::string& marker = "");

}  // namespace quenmar::test
