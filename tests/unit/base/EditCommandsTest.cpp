/*
 * Checks which edit commands a text field offers, given its state, over a table of typical fields.
 */
#include "base/EditCommands.h"

#include <gtest/gtest.h>

#include <set>

namespace quenmar {
namespace {

TEST(EditCommandsTest, AFieldTakesWhatItsStateAllows) {
    using C = EditCommand;
    struct Case {
        const char* name;
        TextFieldState field;
        std::set<C> enabled;
    };
    // The flags are, in order: editable, selection, text, undo, redo. A read-only field offers
    // neither undo nor redo even with both flags set.
    const Case cases[] = {
        {"empty read-only", {false, false, false, false, false}, {}},
        {"read-only text, nothing selected", {false, false, true, false, false}, {C::selectAll}},
        {"read-only text, selected", {false, true, true, true, true}, {C::copy, C::selectAll}},
        {"empty field", {true, false, false, false, false}, {C::paste, C::pasteAsPlainText}},
        {"typed text", {true, false, true, true, false}, {C::undo, C::paste, C::pasteAsPlainText, C::selectAll}},
        {"typed and selected after an undo", {true, true, true, true, true},
         {C::undo, C::redo, C::cut, C::copy, C::paste, C::pasteAsPlainText, C::selectAll}},
    };
    for (const auto& c : cases) {
        // Going through all routes also proves that commands missing from the expected set are
        // disabled.
        for (const auto& route : kEditCommandRoutes)
            EXPECT_EQ(isEditCommandEnabled(route.command, c.field), c.enabled.count(route.command) == 1) << c.name << ": " << route.action;
    }
}

}  // namespace
}  // namespace quenmar
