/*
 * Permission is answered by a chain of checks followed by a client made on first need, and
 * overlapping requests are joined into one. The last definite answer, from the client's state or
 * from a finished request, is remembered and used while the client still reports undetermined.
 */
#include "web/BrowserPasskeyAuthorization.h"

namespace quenmar {

BrowserPasskeyAuthorization::BrowserPasskeyAuthorization(std::function<bool()> isSupported, std::function<bool()> hasSignedEntitlement,
                                                         std::function<std::unique_ptr<BrowserPasskeyAuthorizationClient>()> makeClient)
    : isSupported_(std::move(isSupported)), hasSignedEntitlement_(std::move(hasSignedEntitlement)), makeClient_(std::move(makeClient)) {}

BrowserPasskeyAuthorization& BrowserPasskeyAuthorization::shared() {
    static BrowserPasskeyAuthorization authorization([] { return false; }, [] { return false; }, [] { return nullptr; });
    return authorization;
}

BrowserPasskeyAuthorization::Status BrowserPasskeyAuthorization::status(bool isGeneratedApp) {
    if (isGeneratedApp || !isSupported_() || !hasSignedEntitlement_()) return Status::unavailable;
    // If the factory returns null, the next call tries again.
    if (!client_ && makeClient_) client_ = makeClient_();
    if (!client_) return Status::unavailable;
    switch (client_->state()) {
        case BrowserPasskeyAuthorizationClient::State::authorized:
            lastDeterminedState_ = Status::authorized;
            return Status::authorized;
        case BrowserPasskeyAuthorizationClient::State::denied:
            lastDeterminedState_ = Status::denied;
            return Status::denied;
        case BrowserPasskeyAuthorizationClient::State::notDetermined:
            // After a request that ended in denied, a client still reporting notDetermined
            // therefore yields denied, and the user is not asked again.
            return lastDeterminedState_.value_or(Status::notDetermined);
        case BrowserPasskeyAuthorizationClient::State::other:
            return Status::unavailable;
    }
    return Status::unavailable;
}

void BrowserPasskeyAuthorization::requestAuthorization(bool isGeneratedApp, std::function<void(Status)> completion) {
    const auto current = status(isGeneratedApp);
    if (current != Status::notDetermined || !client_) {
        if (completion) completion(current);
        return;
    }
    // Callers that arrive during a request just join the list and get the same result.
    completions_.push_back(std::move(completion));
    if (isRequesting_) return;
    isRequesting_ = true;
    client_->requestAuthorization(anchor_.ref().bind([](BrowserPasskeyAuthorization& authorization, Status result) {
        // Other results are not remembered, so a later call can ask again.
        if (result == Status::authorized || result == Status::denied) authorization.lastDeterminedState_ = result;
        authorization.isRequesting_ = false;
        // The list is taken out and the flag cleared before the callbacks run, so a callback may
        // start a new request with a list of its own.
        auto waiting = std::move(authorization.completions_);
        authorization.completions_.clear();
        for (auto& callback : waiting) {
            if (callback) callback(result);
        }
    }));
}

}  // namespace quenmar
