/*
 * Turns the two native messaging enums into the sentences and numeric codes that an Error carries,
 * and recognises such an Error again later. The makeError overloads pair a sentence with a code
 * counted from their enum's base, and the isError overloads rebuild that code to compare it. Both
 * sides rest on the enumerators' positions and the bases in the header, so they must compute the
 * code alike.
 */
#include "extensions/runtime/NativeMessagingError.h"

namespace quenmar {

const char* description(BrowserNativeMessagingError error) {
    switch (error) {
    case BrowserNativeMessagingError::invalidHostName: return "Invalid native messaging host name.";
    case BrowserNativeMessagingError::invalidExtensionIdentifier:
        return "Native messaging requires a verified Chrome extension identifier.";
    case BrowserNativeMessagingError::hostNotFound: return "The native messaging host is not installed.";
    case BrowserNativeMessagingError::invalidManifest: return "The native messaging host manifest is invalid.";
    case BrowserNativeMessagingError::forbiddenOrigin:
        return "This extension is not allowed to use the native messaging host.";
    case BrowserNativeMessagingError::invalidExecutable:
        return "The native messaging host must be an executable file at an absolute path.";
    case BrowserNativeMessagingError::hostChanged:
        return "The native messaging host changed. Connect again to review its new location.";
    case BrowserNativeMessagingError::launchFailed: return "The native messaging host could not be started.";
    case BrowserNativeMessagingError::invalidMessage:
        return "The native messaging host sent an invalid JSON message or frame.";
    case BrowserNativeMessagingError::messageTooLarge:
        return "The native messaging message exceeds the supported size limit.";
    case BrowserNativeMessagingError::queueFull:
        return "The native messaging connection has too many pending messages.";
    case BrowserNativeMessagingError::disconnected: return "The native messaging host disconnected.";
    case BrowserNativeMessagingError::communicationFailed:
        return "Communication with the native messaging host failed.";
    }
    // Reached only by a value that names no enumerator, such as a cast integer. The switch has no
    // default, so a compiler that warns about unhandled enumerators can point out a new one.
    return "";
}

const char* description(NativeMessagingFailure failure) {
    switch (failure) {
    case NativeMessagingFailure::unavailable: return "The extension is not available for native messaging.";
    case NativeMessagingFailure::denied: return "Access to this native messaging application was not allowed.";
    case NativeMessagingFailure::disconnected: return "The native messaging connection was closed.";
    case NativeMessagingFailure::sessionLimit: return "Too many native messaging connections are open.";
    case NativeMessagingFailure::queueLimit: return "Too many native messages are waiting for the connection.";
    case NativeMessagingFailure::timedOut:
        return "The native messaging application did not reply within 30 seconds.";
    }
    return "";
}

// The code is the base plus the enumerator's position: hostNotFound is 2, which gives 11002.
// Inserting or reordering enumerators therefore changes the codes from that place on.
Error makeError(BrowserNativeMessagingError error) {
    return Error{description(error), kNativeMessagingErrorCodeBase + static_cast<int>(error)};
}

Error makeError(NativeMessagingFailure failure) {
    return Error{description(failure), kNativeMessagingFailureCodeBase + static_cast<int>(failure)};
}

Error cancelledError() { return Error{"The operation was cancelled.", kCancelledErrorCode}; }

// Only the code is compared, not the sentence. Both enums have a disconnected, and the bases tell
// them apart: 11011 here, 11102 for the session layer.
bool isError(const Error& error, BrowserNativeMessagingError which) {
    return error.code == kNativeMessagingErrorCodeBase + static_cast<int>(which);
}

bool isError(const Error& error, NativeMessagingFailure which) {
    return error.code == kNativeMessagingFailureCodeBase + static_cast<int>(which);
}

bool isCancelled(const Error& error) { return error.code == kCancelledErrorCode; }

}  // namespace quenmar
