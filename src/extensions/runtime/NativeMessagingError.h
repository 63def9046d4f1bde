#pragma once
// Refusals of native messaging: fixed English sentences that reach the extension unchanged.
#include <optional>

#include "foundation/Result.h"

namespace quenmar {

// Errors of host resolution and of the host connection.
enum class BrowserNativeMessagingError {
    invalidHostName,
    invalidExtensionIdentifier,
    hostNotFound,
    invalidManifest,
    forbiddenOrigin,
    invalidExecutable,
    hostChanged,
    launchFailed,
    invalidMessage,
    messageTooLarge,
    queueFull,
    disconnected,
    communicationFailed,
};

// Errors of the session layer.
enum class NativeMessagingFailure {
    unavailable,
    denied,
    disconnected,
    sessionLimit,
    queueLimit,
    timedOut,
};

// Error codes keep the two enums and cancellation apart.
inline constexpr int kNativeMessagingErrorCodeBase = 11000;
inline constexpr int kNativeMessagingFailureCodeBase = 11100;
inline constexpr int kCancelledErrorCode = 11999;

const char* description(BrowserNativeMessagingError error);
const char* description(NativeMessagingFailure failure);

Error makeError(BrowserNativeMessagingError error);
Error makeError(NativeMessagingFailure failure);
Error cancelledError();

bool isError(const Error& error, BrowserNativeMessagingError which);
bool isError(const Error& error, NativeMessagingFailure which);
bool isCancelled(const Error& error);

}  // namespace quenmar
