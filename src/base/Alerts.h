#pragma once
// The shared one-button alert and the one-line text prompt, over the process's Dialogs.
#include <functional>
#include <string>

#include "foundation/Dialogs.h"

namespace quenmar {

// A warning alert with one localised "OK" button; the answer is ignored.
void showAlert(const std::string& title, const std::string& detail, Dialogs& dialogs = Dialogs::shared());

struct PromptAnswer {
    std::string text;
    bool confirmed = false;  // the first button ("OK", also Return) was chosen
};
// Asks for one line of text with "OK" and "Cancel". A cancelled prompt answers an empty text.
void promptText(const std::string& title, const std::string& detail, std::function<void(PromptAnswer)> done,
                Dialogs& dialogs = Dialogs::shared());

}  // namespace quenmar
