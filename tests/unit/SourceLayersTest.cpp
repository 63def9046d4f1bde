// The include order of src/'s top folders, as tools/layers.txt lists it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// Empty lines and lines whose first character is '#' are dropped. A file that cannot be opened
// gives an empty list, not an error, so callers have to check for that themselves.
std::vector<std::string> listedLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() != '#') lines.push_back(line);
    return lines;
}

// A line with a space in it is a folder rule, not a layer. The order of the file is kept, because
// a layer's position becomes its rank: the lowest folder comes first.
std::vector<std::string> listedLayers(const fs::path& file) {
    std::vector<std::string> layers;
    for (const auto& line : listedLines(file))
        if (line.find(' ') == std::string::npos) layers.push_back(line);
    return layers;
}

// "lower below upper": no file under the folder `lower` (outside `upper` when it lies inside) includes a
// header of the folder `upper`.
struct FolderRule {
    std::string lower;
    std::string upper;
    bool operator==(const FolderRule&) const = default;
};

std::vector<FolderRule> listedFolderRules(const fs::path& file) {
    std::vector<FolderRule> rules;
    for (const auto& line : listedLines(file)) {
        const auto at = line.find(" below ");
        // 7 is the length of " below ". For "a/b below c" the separator is found at 3, so lower is
        // "a/b" and upper starts at 10 and is "c".
        if (at != std::string::npos) rules.push_back({line.substr(0, at), line.substr(at + 7)});
    }
    return rules;
}

// The added slash keeps "high/core" from matching "high/corelib/X.h". Searching backwards from
// position 0 tests the start of the path only.
bool isUnder(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

std::set<std::string> topFolders(const fs::path& sourceRoot) {
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(sourceRoot))
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    return folders;
}

// True when the top folder itself is gtk/ as well as when a gtk/ folder lies at some depth below
// it.
bool isUnderGtkFolder(const std::string& path) { return path.rfind("gtk/", 0) == 0 || path.find("/gtk/") != std::string::npos; }

// "file:line includes path: why" for every include of a file under `sourceRoot` that goes against `layers`.
std::vector<std::string> layerViolations(const fs::path& sourceRoot, const std::vector<std::string>& layers,
                                         const std::vector<FolderRule>& rules = {}) {
    // A higher index means a higher layer. A name listed twice would keep its last position;
    // ListAndReadmeNameEveryTopFolder rules that out for the real list.
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < layers.size(); ++i) rank[layers[i]] = i;
    // Only quoted includes match, with blanks allowed around the '#'. Includes in angle brackets
    // are passed over, so system headers need no layer.
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<std::string> violations;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration has no set order. Sorting makes the violations come out in the same
    // order on each run, which the exact comparison in NamesTheFileAndLineOfEveryWrongInclude
    // needs.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const auto relative = fs::relative(file, sourceRoot).string();
        const auto slash = relative.find('/');
        if (slash == std::string::npos) continue;  // the program entry composes everything
        const auto layer = relative.substr(0, slash);
        const auto own = rank.find(layer);
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string target = match[1];
            const auto where = relative + ":" + std::to_string(number) + " includes " + target + ": ";
            const auto targetLayer = target.substr(0, target.find('/'));
            const auto found = rank.find(targetLayer);
            // The checks run from the most basic to the most specific, and an include is reported
            // for the first one it fails. The rank comparison below relies on this order, since it
            // dereferences both iterators. A file in an unlisted folder is reported once per
            // quoted include, and not at all if it has none.
            if (own == rank.end()) {
                violations.push_back(where + layer + "/ is not listed in the layers");
            } else if (target.find('/') == std::string::npos || found == rank.end()) {
                violations.push_back(where + "name a header by its path from src/");
            } else if (found->second > own->second) {
                violations.push_back(where + targetLayer + "/ lies above " + layer + "/");
            } else if (isUnderGtkFolder(target) && !isUnderGtkFolder(relative)) {
                violations.push_back(where + "a file outside a gtk/ folder includes a gtk/ header");
            } else {
                // The middle condition matters when the upper folder lies inside the lower one.
                // Under "high/core below high/core/api", high/core/api/Api.cpp is in both folders
                // and may include its own headers, while high/core/Core.cpp may not.
                for (const auto& rule : rules)
                    if (isUnder(relative, rule.lower) && !isUnder(relative, rule.upper) && isUnder(target, rule.upper)) {
                        violations.push_back(where + rule.upper + "/ lies above " + rule.lower + "/");
                        // One include gives at most one violation, even if several rules forbid
                        // it.
                        break;
                    }
            }
        }
    }
    return violations;
}

const fs::path kSourceDir = QUENMAR_SOURCE_DIR;

TEST(SourceLayers, EveryIncludeFollowsTheListedOrder) {
    const auto layers = listedLayers(kSourceDir / "tools/layers.txt");
    // With no layers, each quoted include in a top folder would be reported as unlisted, so the
    // test stops here with a single failure.
    ASSERT_FALSE(layers.empty());
    const auto rules = listedFolderRules(kSourceDir / "tools/layers.txt");
    for (const auto& violation : layerViolations(kSourceDir / "src", layers, rules)) ADD_FAILURE() << "src/" << violation;
}

TEST(SourceLayers, TheListedFolderRulesNameFoldersThatExist) {
    const auto rules = listedFolderRules(kSourceDir / "tools/layers.txt");
    // The rules are pinned exactly because a line with a misspelt separator is silently no rule,
    // and the include check would then pass without it. Changing the rules in tools/layers.txt
    // means changing this list too.
    EXPECT_EQ(rules, (std::vector<FolderRule>{{"extensions/engine", "extensions/runtime"}, {"extensions/engine", "extensions/engine/api"}}));
    for (const auto& rule : rules) {
        EXPECT_TRUE(fs::is_directory(kSourceDir / "src" / rule.lower)) << rule.lower;
        EXPECT_TRUE(fs::is_directory(kSourceDir / "src" / rule.upper)) << rule.upper;
    }
}

TEST(SourceLayers, ListAndReadmeNameEveryTopFolder) {
    const auto layers = listedLayers(kSourceDir / "tools/layers.txt");
    EXPECT_EQ(std::set<std::string>(layers.begin(), layers.end()), topFolders(kSourceDir / "src"))
        << "tools/layers.txt lists each top folder of src/ once";
    // The set comparison above hides duplicates; the equal sizes show that no layer is listed
    // twice.
    EXPECT_EQ(std::set<std::string>(layers.begin(), layers.end()).size(), layers.size());
    std::ifstream readme(kSourceDir / "README.md");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    for (const auto& folder : topFolders(kSourceDir / "src"))
        EXPECT_NE(text.find("`src/" + folder + "/`"), std::string::npos) << "README.md's layout names src/" << folder << "/";
}

TEST(SourceLayers, NamesTheFileAndLineOfEveryWrongInclude) {
    test::TempDir dir;
    const fs::path root = dir.path();
    const auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("low/Low.h", "#pragma once\n#include \"low/Other.h\"\n");
    write("low/Up.cpp", "#include \"low/Low.h\"\n\n  #  include \"high/High.h\"\n");
    write("low/Widgets.cpp", "#include \"low/gtk/View.h\"\n");
    write("low/gtk/View.cpp", "#include \"low/Low.h\"\n#include \"low/gtk/View.h\"\n");
    write("high/High.cpp", "#include <vector>\n#include \"low/Low.h\"\n#include \"Near.h\"\n");
    // Allowed: a file in a gtk/ folder may include a gtk/ header of a lower layer.
    write("high/gtk/HighView.cpp", "#include \"low/gtk/View.h\"\n#include \"high/High.h\"\n");
    write("stray/Stray.cpp", "#include \"low/Low.h\"\n");
    // A file directly in the root belongs to no layer, so this include of the upper layer is not
    // reported.
    write("main.cpp", "#include \"high/High.h\"\n");
    // Inside one top folder: the core sits below its api/ and beside, not on, its runtime/.
    write("high/core/Core.cpp", "#include \"high/core/api/Api.h\"\n#include \"high/runtime/Runtime.h\"\n#include \"high/core/Near.h\"\n");
    write("high/core/gtk/View.cpp", "#include \"high/core/api/gtk/ApiView.h\"\n");
    write("high/core/api/Api.cpp", "#include \"high/core/Core.h\"\n#include \"high/core/api/Api.h\"\n");
    // Folder rules work one way only: the runtime lies above the core and may include it.
    write("high/runtime/Runtime.cpp", "#include \"high/core/Core.h\"\n");
    // Sorting compares bytes, so "High.cpp" comes before "core" in the expected list. Each file
    // missing from the list has only allowed includes.
    EXPECT_EQ(layerViolations(root, {"low", "high"}, {{"high/core", "high/runtime"}, {"high/core", "high/core/api"}}),
              (std::vector<std::string>{
                  "high/High.cpp:3 includes Near.h: name a header by its path from src/",
                  "high/core/Core.cpp:1 includes high/core/api/Api.h: high/core/api/ lies above high/core/",
                  "high/core/Core.cpp:2 includes high/runtime/Runtime.h: high/runtime/ lies above high/core/",
                  "high/core/gtk/View.cpp:1 includes high/core/api/gtk/ApiView.h: high/core/api/ lies above high/core/",
                  "low/Up.cpp:3 includes high/High.h: high/ lies above low/",
                  "low/Widgets.cpp:1 includes low/gtk/View.h: a file outside a gtk/ folder includes a gtk/ header",
                  "stray/Stray.cpp:1 includes low/Low.h: stray/ is not listed in the layers",
              }));
}

}  // namespace
}  // namespace quenmar
