/*
 * Decides from a text field's state whether an edit command can act on it; copying and selecting
 * also work in a field that is not editable.
 */
#include "base/EditCommands.h"

namespace quenmar {

bool isEditCommandEnabled(EditCommand command, const TextFieldState& field) {
    switch (command) {
        case EditCommand::undo: return field.isEditable && field.canUndo;
        case EditCommand::redo: return field.isEditable && field.canRedo;
        case EditCommand::cut: return field.isEditable && field.hasSelection;
        case EditCommand::copy: return field.hasSelection;
        case EditCommand::paste:
        case EditCommand::pasteAsPlainText: return field.isEditable;
        case EditCommand::selectAll: return field.hasText;
    }
    // Reached only with a value outside the enumeration.
    return false;
}

}  // namespace quenmar
