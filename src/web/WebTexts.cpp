/*
 * Fills the placeholders of a message text in one pass, so inserted arguments are not scanned
 * again.
 */
#include "web/WebTexts.h"

namespace quenmar {

std::string fillPlaceholders(const std::string& format, std::initializer_list<std::string> arguments) {
    std::string result;
    auto argument = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Without an argument left, "%s" stays as text; surplus arguments are dropped.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && argument != arguments.end()) {
            result += *argument++;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

}  // namespace quenmar
