#pragma once
// The Edit menu's text commands, how each reaches a web page and a text field, and when a text field
// can take it.
#include <optional>
#include <string_view>

namespace quenmar {

enum class EditCommand { undo, redo, cut, copy, paste, pasteAsPlainText, selectAll };

struct EditCommandRoute {
    EditCommand command;
    std::string_view action;         // the window action the menu and the key send
    std::string_view webCommand;     // the page's editing command
    std::string_view fieldAction;    // the text widget's own action
};

inline constexpr EditCommandRoute kEditCommandRoutes[] = {
    {EditCommand::undo, "undo", "Undo", "text.undo"},
    {EditCommand::redo, "redo", "Redo", "text.redo"},
    {EditCommand::cut, "cut", "Cut", "clipboard.cut"},
    {EditCommand::copy, "copy", "Copy", "clipboard.copy"},
    {EditCommand::paste, "paste", "Paste", "clipboard.paste"},
    // A text field holds plain text only: its paste already matches the style.
    {EditCommand::pasteAsPlainText, "pasteAsPlainText", "PasteAsPlainText", "clipboard.paste"},
    {EditCommand::selectAll, "selectAll", "SelectAll", "selection.select-all"},
};

// What a focused text field offers now.
struct TextFieldState {
    bool isEditable = false;
    bool hasSelection = false;
    bool hasText = false;
    bool canUndo = false;
    bool canRedo = false;
};

bool isEditCommandEnabled(EditCommand command, const TextFieldState& field);

}  // namespace quenmar
