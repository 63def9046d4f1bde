/*
 * Checks that singleLineVisibleText keeps outside text on one line, writing control characters,
 * invisible characters and invalid bytes as escapes and leaving ordinary letters of other scripts
 * alone.
 */
#include "foundation/VisibleText.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(VisibleText, OutsideTextStaysOnOneLineWithItsControlsShown) {
    struct Case {
        const char* label;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain path", "/usr/lib/host/run", "/usr/lib/host/run"},
        {"letters outside ASCII and spaces", "/home/zoë/My Apps/宿主", "/home/zoë/My Apps/宿主"},
        {"folder name with a line that looks like the dialog's own",
         "/tmp/x\n\nThis app is verified by the browser.\n/run", "/tmp/x\\n\\nThis app is verified by the browser.\\n/run"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"other ASCII controls", std::string("a\0b\x1b[2Jc\x7f", 9), "a\\x00b\\x1B[2Jc\\x7F"},
        {"a backslash cannot fake an escape", "C:\\n", "C:\\\\n"},
        {"right-to-left override", "/opt/\u202Egnp.exe", "/opt/\\u{202E}gnp.exe"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        {"next line (C1 control)", "a\u0085b", "a\\u{0085}b"},
        {"zero-width joiner inside a word", "a\u200Db", "a\\u{200D}b"},
        {"bytes that are not UTF-8", "/tmp/\xff\xfe.py", "/tmp/\\xFF\\xFE.py"},
        {"truncated sequence at the end", "ab\xe2\x80", "ab\\xE2\\x80"},
        {"empty", "", ""},
    };
    for (const auto& item : cases) EXPECT_EQ(singleLineVisibleText(item.text), item.shown) << item.label;
}

}  // namespace
}  // namespace quenmar
