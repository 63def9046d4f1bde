/*
 * Carries JSON messages between extensions and host programs outside the browser. A one-shot
 * message and a port connection both become a Session in sessions_, which passes through host
 * lookup, the user's consent and the connection attempt; until it is ready, messages in both
 * directions wait in its queues. The steps are asynchronous, so they carry the session's id, look
 * the session up again and check it with validate before going on. Whatever the outcome, a session
 * ends in finish, which settles the connection, the port and the reply together.
 */
#include "extensions/runtime/BrowserExtensionNativeMessaging.h"

#include "foundation/VisibleText.h"

#include <glib.h>

#include <algorithm>
#include <deque>

#include "extensions/ExtensionConfirmation.h"
#include "extensions/runtime/NativeMessagingError.h"
#include "extensions/runtime/NativeMessagingFrame.h"
#include "foundation/Dialogs.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"

namespace quenmar {

// State of one exchange, shared by the steps that handle it. A one-shot message has a response and
// an initialMessage but no port; a port connection has the port and neither of the other two.
// Later branches tell the two kinds apart by testing port.
struct BrowserExtensionNativeMessaging::Session {
    std::string id;
    // The record identifier the owner reported when the session was made. The per-extension limit
    // and closeSessions match on it, and validate compares it with a fresh answer.
    std::string identifier;
    std::string extensionIdentifier;
    std::shared_ptr<ExtensionContext> context;
    std::optional<std::string> hostName;
    std::shared_ptr<ExtensionMessagePort> port;
    std::optional<nlohmann::json> initialMessage;
    Reply response;
    std::shared_ptr<BrowserNativeMessagingSession> connection;
    // The connection while it is still starting, so that finishing the session can close it.
    std::shared_ptr<BrowserNativeMessagingSession> connecting;
    std::optional<BrowserNativeMessagingHost> host;
    bool setupRunning = false;
    bool setupCancelled = false;
    // Id of the running reply timer, or 0 when there is none to cancel.
    TaskId timeout = 0;
    std::optional<ConsentKey> consentKey;
    // False until the connection has started and passed validation; while it is false, messages
    // are queued and a host's exit is put off.
    bool ready = false;
    std::deque<nlohmann::json> outgoing;
    std::deque<nlohmann::json> incoming;
    // Serialized size of both queues together, so one byte limit covers them.
    std::size_t queuedBytes = 0;
    // Messages handed to the port whose completion has not come back yet.
    int pendingPortMessages = 0;
    // The outer optional tells whether the host left before the session was ready, the inner one
    // whether it left with an error. An exit without an error is therefore still recorded, as a
    // filled outer value around an empty inner one.
    std::optional<std::optional<Error>> pendingExit;
};

namespace {
// Fills each %s in turn and continues behind the inserted value, so a %s inside a value is not
// filled itself. "%s and %s" with the values "%s" and "b" gives "%s and b": the first search hits
// 0, the next starts at 2 and hits 7. Searching from the start again would overwrite the first
// value.
std::string replacePlaceholders(std::string text, const std::vector<std::string>& values) {
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

void postToLoop(std::function<void()> task) { MainLoopScheduler::shared().post(std::move(task)); }
}  // namespace

// The session is reached through its id, so cancelling after the reply has arrived finds nothing
// to finish and has no effect.
void BrowserExtensionNativeMessaging::Call::cancel() {
    if (auto* owner = owner_.get()) owner->cancelSession(sessionID_);
}

BrowserExtensionNativeMessaging::BrowserExtensionNativeMessaging(
    std::weak_ptr<NativeMessagingOwner> owner, std::optional<std::vector<std::string>> searchDirectories,
    NativeMessagingApproval approve, Scheduler& scheduler)
    : owner_(std::move(owner)),
      searchDirectories_(std::move(searchDirectories)),
      approve_(std::move(approve)),
      scheduler_(scheduler) {}

// Sessions are finished in the destructor body, while the maps and the anchor still exist; replies
// still owed are made here with a disconnected error.
BrowserExtensionNativeMessaging::~BrowserExtensionNativeMessaging() {
    closeAllSessions();
}

std::vector<std::string> BrowserExtensionNativeMessaging::searchFolders() const {
    return searchDirectories_ ? *searchDirectories_ : BrowserNativeMessagingHost::defaultSearchDirectories();
}

// Null means the session has already finished. Asynchronous steps use this lookup to learn whether
// their work is still wanted.
std::shared_ptr<BrowserExtensionNativeMessaging::Session> BrowserExtensionNativeMessaging::registered(
    const std::string& sessionID) const {
    const auto found = sessions_.find(sessionID);
    return found == sessions_.end() ? nullptr : found->second;
}

bool BrowserExtensionNativeMessaging::isSetupCancelled(const std::string& sessionID) const {
    const auto session = registered(sessionID);
    return !session || session->setupCancelled;
}

// Entry points

BrowserExtensionNativeMessaging::Call BrowserExtensionNativeMessaging::send(const nlohmann::json& message,
                                                                          std::optional<std::string> hostName,
                                                                          std::shared_ptr<ExtensionContext> context,
                                                                          Reply reply) {
    Call call;
    auto made = makeSession(std::move(context), std::move(hostName), nullptr, message);
    if (!made) {
        // The Call returned after a refusal has no owner and no id, so cancelling it does nothing
        // and this posted error stays the one answer.
        postToLoop([reply = std::move(reply), error = made.error()] { reply(error); });
        return call;
    }
    auto session = made.value();
    session->response = std::move(reply);
    call.owner_ = anchor_.ref();
    call.sessionID_ = session->id;
    startSession(session);
    return call;
}

// The completion reports whether the session was accepted, not whether the host was reached:
// lookup, consent and connection follow later, and their failures reach the extension through the
// port's disconnect. Refusals are reported before this call returns.
void BrowserExtensionNativeMessaging::connect(std::shared_ptr<ExtensionMessagePort> port,
                                              std::shared_ptr<ExtensionContext> context,
                                              std::function<void(std::optional<Error>)> completion) {
    if (port->isDisconnected()) return completion(makeError(NativeMessagingFailure::disconnected));
    auto made = makeSession(std::move(context), port->applicationIdentifier(), port, std::nullopt);
    if (!made) return completion(made.error());
    auto session = made.value();
    const auto alive = anchor_.ref();
    const auto id = session->id;
    // The handlers hold the id instead of the session: the session owns the port, so a port owning
    // the session in turn would keep both alive. A message that arrives before the host is
    // connected is queued by portMessage.
    port->setMessageHandler([this, alive, id](std::optional<nlohmann::json> message, std::optional<Error> error) {
        if (alive) portMessage(id, std::move(message), std::move(error));
    });
    port->setDisconnectHandler([this, alive, id](std::optional<Error>) {
        if (alive) finish(id, std::nullopt, std::nullopt);
    });
    completion(std::nullopt);
    // The completion may already have closed the port or the sessions, and then there is nothing
    // left to start.
    if (registered(id)) startSession(session);
}

// Ends what is tied to one extension: its sessions, the approvals it was given and its open
// questions. A later connection has to ask the user again.
void BrowserExtensionNativeMessaging::closeSessions(const std::string& extensionRecordIdentifier) {
    std::vector<std::string> ids;
    // The ids are collected first because finish erases from sessions_, which would invalidate the
    // iterator of this loop.
    for (const auto& [id, session] : sessions_) {
        if (session->identifier == extensionRecordIdentifier) ids.push_back(id);
    }
    for (const auto& id : ids) finish(id, std::nullopt, makeError(NativeMessagingFailure::disconnected));
    std::erase_if(approved_, [&](const ConsentKey& key) { return key.identifier == extensionRecordIdentifier; });
    for (auto it = consents_.begin(); it != consents_.end();) {
        if (it->first.identifier != extensionRecordIdentifier) {
            ++it;
            continue;
        }
        // The entry is erased before withdraw runs, so an answer that arrives because of the
        // withdrawal finds no question and is dropped.
        auto withdraw = std::move(it->second.withdraw);
        it = consents_.erase(it);
        if (withdraw) withdraw();
    }
}

void BrowserExtensionNativeMessaging::closeAllSessions() {
    std::vector<std::string> ids;
    for (const auto& entry : sessions_) ids.push_back(entry.first);
    for (const auto& id : ids) finish(id, std::nullopt, makeError(NativeMessagingFailure::disconnected));
    approved_.clear();
    // Moved into a local map, so code that withdraw sets off sees an empty consents_ and cannot
    // disturb the walk below.
    auto consents = std::move(consents_);
    consents_.clear();
    for (auto& entry : consents) {
        if (entry.second.withdraw) entry.second.withdraw();
    }
}

// Sessions

Result<std::shared_ptr<BrowserExtensionNativeMessaging::Session>> BrowserExtensionNativeMessaging::makeSession(
    std::shared_ptr<ExtensionContext> context, std::optional<std::string> hostName,
    std::shared_ptr<ExtensionMessagePort> port, std::optional<nlohmann::json> initialMessage) {
    auto owner = owner_.lock();
    if (!owner || !context) return makeError(NativeMessagingFailure::unavailable);
    QM_TRY(auto identity, owner->nativeMessagingStoreIdentifier(*context));
    // Both limits count sessions from registration to finish, including those still waiting for
    // consent. With 16 sessions of one extension in the map the 17th is refused, even if the total
    // is far below 64.
    const auto ofExtension = std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
        return entry.second->identifier == identity.identifier;
    });
    if (sessions_.size() >= kMaximumSessions || static_cast<std::size_t>(ofExtension) >= kMaximumSessionsPerExtension) {
        return makeError(NativeMessagingFailure::sessionLimit);
    }
    auto session = std::make_shared<Session>();
    session->id = makeUuid();
    session->identifier = identity.identifier;
    session->extensionIdentifier = identity.storeIdentifier;
    session->context = std::move(context);
    session->hostName = std::move(hostName);
    session->port = std::move(port);
    session->initialMessage = std::move(initialMessage);
    sessions_[session->id] = session;
    return session;
}

// Setup runs on a later turn of the loop, so send can hand back its Call, and connect can return,
// before a setup failure reaches the reply or the port.
void BrowserExtensionNativeMessaging::startSession(const std::shared_ptr<Session>& session) {
    session->setupRunning = true;
    const auto alive = anchor_.ref();
    postToLoop([this, alive, id = session->id] {
        if (alive) runSetup(id);
    });
}

// Posted rather than done at once, so the reply does not run inside the caller's cancel. If
// another outcome finishes the session first, finish ignores this one.
void BrowserExtensionNativeMessaging::cancelSession(const std::string& sessionID) {
    const auto alive = anchor_.ref();
    postToLoop([this, alive, sessionID] {
        if (alive) finish(sessionID, std::nullopt, cancelledError());
    });
}

void BrowserExtensionNativeMessaging::runSetup(const std::string& sessionID) {
    auto session = registered(sessionID);
    if (!session || session->setupCancelled) return;
    if (!session->hostName) return finish(sessionID, std::nullopt, makeError(NativeMessagingFailure::unavailable));
    const auto alive = anchor_.ref();
    BrowserNativeMessagingHost::resolveAsync(
        *session->hostName, session->extensionIdentifier, searchFolders(),
        [this, alive, sessionID](Result<BrowserNativeMessagingHost> host) {
            if (alive) resolved(sessionID, std::move(host));
        });
}

// The lookup took time, so the session is checked again before the user is asked anything. The
// result is kept in the session: the host connected after consent is the same one the question
// named.
void BrowserExtensionNativeMessaging::resolved(const std::string& sessionID, Result<BrowserNativeMessagingHost> host) {
    auto session = registered(sessionID);
    if (!session) return;
    if (session->setupCancelled) return finish(sessionID, std::nullopt, cancelledError());
    if (!host) return finish(sessionID, std::nullopt, host.error());
    if (auto valid = validate(*session); !valid) return finish(sessionID, std::nullopt, valid.error());
    session->host = host.value();
    const auto alive = anchor_.ref();
    requestConsent(host.value(), session, [this, alive, sessionID](Status consent) {
        if (!alive) return;
        // The question may have been open for a long time, so the session is looked up and
        // validated once more instead of relying on the checks made before it.
        auto current = registered(sessionID);
        if (!current) return;
        if (!consent) return finish(sessionID, std::nullopt, consent.error());
        if (current->setupCancelled) return finish(sessionID, std::nullopt, cancelledError());
        if (auto valid = validate(*current); !valid) return finish(sessionID, std::nullopt, valid.error());
        openConnection(sessionID, *current->host);
    });
}

// Host messages and the host's exit may arrive before the start is reported; receiveFromHost and
// hostDidDisconnect hold them back until connectionStarted has marked the session ready.
void BrowserExtensionNativeMessaging::openConnection(const std::string& sessionID,
                                                     const BrowserNativeMessagingHost& host) {
    auto session = registered(sessionID);
    if (!session) return;
    const auto alive = anchor_.ref();
    session->connecting = BrowserNativeMessagingSession::connect(
        host.name, session->extensionIdentifier, searchFolders(), host,
        [this, alive, sessionID](const nlohmann::json& message) {
            if (alive) receiveFromHost(message, sessionID);
        },
        [this, alive, sessionID](std::optional<Error> error) {
            if (alive) hostDidDisconnect(std::move(error), sessionID);
        },
        [this, alive, sessionID](std::optional<Error> error) {
            if (alive) connectionStarted(sessionID, std::move(error));
        });
}

// Turns a started connection into a usable session in a fixed order: early host messages, an early
// exit, the reply timer and initial message, then what the port queued. Handling a message can
// finish the session, so the id is looked up again along the way.
void BrowserExtensionNativeMessaging::connectionStarted(const std::string& sessionID, std::optional<Error> error) {
    auto session = registered(sessionID);
    if (!session) return;  // finishing the session closed the half-open connection
    auto connection = std::move(session->connecting);
    session->connecting.reset();
    if (!error && session->setupCancelled) error = cancelledError();
    if (error) {
        if (connection) {
            connection->markNotConnected();
            connection->close();
        }
        return finish(sessionID, std::nullopt, error);
    }
    session->connection = std::move(connection);
    if (auto valid = validate(*session); !valid) return finish(sessionID, std::nullopt, valid.error());
    // Set before the queue is replayed; otherwise receiveFromHost would put the messages straight
    // back into it.
    session->ready = true;

    auto incoming = std::move(session->incoming);
    session->incoming.clear();
    for (auto& message : incoming) {
        if (!registered(sessionID)) return;
        receiveFromHost(message, sessionID);
    }
    if (!registered(sessionID)) return;
    // Comes after the replay, so what the host sent before it left still reaches the extension. An
    // exit without an error is reported as disconnected.
    if (session->pendingExit) {
        auto exitError = *session->pendingExit;
        return finish(sessionID, std::nullopt,
                      exitError ? exitError : std::optional<Error>(makeError(NativeMessagingFailure::disconnected)));
    }
    session->setupRunning = false;
    // The 30 seconds begin here, with the host connected, so the time the user spends on the
    // consent question does not count against the reply.
    if (!session->port) {
        const auto alive = anchor_.ref();
        session->timeout = scheduler_.postAfter(kReplyTimeoutSeconds, [this, alive, sessionID] {
            if (!alive) return;
            // The timer has fired, so its id is cleared and finish does not try to cancel a task
            // that has already run.
            if (auto timedOut = registered(sessionID)) timedOut->timeout = 0;
            finish(sessionID, std::nullopt, makeError(NativeMessagingFailure::timedOut));
        });
        if (session->initialMessage) sendToHost(*session->initialMessage, session);
    }
    auto outgoing = std::move(session->outgoing);
    session->outgoing.clear();
    // Both queues have been taken over by now, so the byte count they share starts again from
    // zero.
    session->queuedBytes = 0;
    for (auto& message : outgoing) {
        if (!registered(sessionID)) return;
        sendToHost(message, session);
    }
}

// Consent

void BrowserExtensionNativeMessaging::requestConsent(const BrowserNativeMessagingHost& host,
                                                     const std::shared_ptr<Session>& session, Continue next) {
    // Consent holds for this exact combination: the same host name at another executable path, or
    // another context object, gives a different key and a new question.
    const ConsentKey key{session->identifier, session->context.get(), host.name, host.executablePath};
    session->consentKey = key;
    if (approved_.contains(key)) return next(success());

    auto found = consents_.find(key);
    // Sessions with the same key share one question. The first creates it, later ones just join
    // its waiters.
    if (found == consents_.end()) {
        Consent consent;
        consent.token = nextToken_++;
        auto name = session->context->displayName();
        if (name.empty()) name = QM_TR("This extension", "Native messaging approval extension");
        NativeMessagingApprovalRequest request;
        // Names and paths come from outside: one line each, nothing that could pass for the dialog's own text.
        request.title = replacePlaceholders(QM_TR("Allow %s to connect to an app?", "Native messaging approval title"),
                                            {singleLineVisibleText(name)});
        request.detail = replacePlaceholders(
            QM_TR("App: %s\nExecutable: %s\n\nThis extension can exchange data with this app outside the browser. "
                  "Access lasts until the extension stops.",
                  "Native messaging approval detail"),
            {singleLineVisibleText(host.name), singleLineVisibleText(host.executablePath)});
        request.parentWindow = keyWindow ? keyWindow() : nullptr;
        found = consents_.emplace(key, std::move(consent)).first;
        const auto alive = anchor_.ref();
        // The token tells apart successive questions with the same key. If question 1 is withdrawn
        // and the key asks again as question 2, a late answer to 1 finds token 2 in the map and is
        // ignored.
        const auto token = found->second.token;
        // Answers are handled on a later turn of the loop, after every waiter has registered. The question
        // belongs to the extension and host, not to the port that asked: ports that closed meanwhile are
        // left out, the ones still open go on.
        auto deliver = [this, alive, key, token](bool answer) {
            postToLoop([this, alive, key, token, answer] {
                if (!alive) return;
                auto question = consents_.find(key);
                if (question == consents_.end() || question->second.token != token) return;  // withdrawn
                // The waiters are moved out and the entry erased before they run, because they can
                // finish sessions and finish searches consents_. The approval is stored first, so
                // a connection requested from within a waiter passes without a second question.
                auto waiters = std::move(question->second.waiters);
                const bool allowed = answer;
                consents_.erase(question);
                if (allowed) approved_.insert(key);
                for (auto& waiter : waiters) waiter.second(allowed);
            });
        };
        // Without anyone to ask, nothing is allowed.
        auto withdraw = approve_ ? approve_(request, deliver) : (deliver(false), std::function<void()>());
        // An answer given while approve_ was running has been posted, not handled, so it has not
        // erased this entry.
        found->second.withdraw = std::move(withdraw);
    }
    const auto sessionID = session->id;
    // The session id is stored beside the callback so that finish can take the waiter off the
    // list. If the session no longer validates, next gets that error instead of the user's answer.
    found->second.waiters.emplace_back(sessionID, [this, sessionID, next](bool allowed) {
        auto current = registered(sessionID);
        if (!current) return;
        if (current->setupCancelled) return next(cancelledError());
        if (auto valid = validate(*current); !valid) return next(valid.error());
        next(allowed ? success() : Status(makeError(NativeMessagingFailure::denied)));
    });
}

// Confirms that the session is still registered, that its port is open and that its extension has
// kept its identifiers. The owner is asked afresh on each call, so an extension it now refuses is
// stopped at the next step or message.
Status BrowserExtensionNativeMessaging::validate(const Session& session) {
    const auto current = registered(session.id);
    // Compares addresses, since a step in progress can still hold a session that has finished; its
    // id then yields null.
    if (current.get() != &session) return makeError(NativeMessagingFailure::disconnected);
    auto owner = owner_.lock();
    if (!owner) return makeError(NativeMessagingFailure::disconnected);
    QM_TRY(auto identity, owner->nativeMessagingStoreIdentifier(*session.context));
    if (identity.identifier != session.identifier || identity.storeIdentifier != session.extensionIdentifier) {
        return makeError(NativeMessagingFailure::disconnected);
    }
    if (session.port && session.port->isDisconnected()) return makeError(NativeMessagingFailure::disconnected);
    return success();
}

// Messages

void BrowserExtensionNativeMessaging::portMessage(const std::string& sessionID, std::optional<nlohmann::json> message,
                                                  std::optional<Error> error) {
    auto session = registered(sessionID);
    if (!session) return;
    if (error) return finish(sessionID, std::nullopt, error);
    if (auto valid = validate(*session); !valid) return finish(sessionID, std::nullopt, valid.error());
    // A port call without a message is passed on as JSON null.
    auto value = message ? std::move(*message) : nlohmann::json(nullptr);
    if (session->ready) return sendToHost(std::move(value), session);
    if (auto queued = enqueue(value, false, *session); !queued) finish(sessionID, std::nullopt, queued.error());
}

// Keeps a message until the session is ready. On failure nothing is stored, and the callers then
// finish the session.
Status BrowserExtensionNativeMessaging::enqueue(const nlohmann::json& message, bool incoming, Session& session) {
    // Encoding stops where the queue's room ends: a message too large for it is never encoded whole.
    const auto room = kMaximumQueuedBytes - std::min(session.queuedBytes, kMaximumQueuedBytes);
    // With 8,000,000 bytes queued, room is 388,608, and a message that serializes to more fails
    // here as queueLimit. The min above keeps the unsigned subtraction from wrapping.
    auto serialized = serializeJsonValue(message, room);
    if (!serialized) {
        if (isError(serialized.error(), BrowserNativeMessagingError::messageTooLarge)) return makeError(NativeMessagingFailure::queueLimit);
        return serialized.error();
    }
    const auto size = serialized->size();
    // The message limit spans both queues: 20 outgoing and 12 incoming fill the 32 places, and the
    // next one in either direction is refused.
    if (session.outgoing.size() + session.incoming.size() >= kMaximumQueuedMessages ||
        session.queuedBytes + size > kMaximumQueuedBytes) {
        return makeError(NativeMessagingFailure::queueLimit);
    }
    session.queuedBytes += size;
    (incoming ? session.incoming : session.outgoing).push_back(message);
    return success();
}

// A failure can come back as the returned status or later through the callback. Either one ends
// the session, and a second report finds it gone.
void BrowserExtensionNativeMessaging::sendToHost(nlohmann::json message, const std::shared_ptr<Session>& session) {
    const auto sessionID = session->id;
    if (auto valid = validate(*session); !valid) return finish(sessionID, std::nullopt, valid.error());
    if (!session->connection) return finish(sessionID, std::nullopt, makeError(NativeMessagingFailure::disconnected));
    const auto alive = anchor_.ref();
    auto sent = session->connection->send(std::move(message), [this, alive, sessionID](std::optional<Error> error) {
        if (alive && error) finish(sessionID, std::nullopt, error);
    });
    if (!sent) finish(sessionID, std::nullopt, sent.error());
}

// Depending on the session's state, a host message is queued, becomes the reply that ends a
// one-shot session, or goes on to the port.
void BrowserExtensionNativeMessaging::receiveFromHost(const nlohmann::json& message, const std::string& sessionID) {
    auto session = registered(sessionID);
    if (!session) return;
    if (auto valid = validate(*session); !valid) return finish(sessionID, std::nullopt, valid.error());
    if (!session->ready) {
        if (auto queued = enqueue(message, true, *session); !queued) finish(sessionID, std::nullopt, queued.error());
        return;
    }
    if (!session->port) return finish(sessionID, message, std::nullopt);
    // Bounds what a slow port can pile up: with 32 messages unconfirmed, the next one ends the
    // session rather than being dropped unnoticed.
    if (session->pendingPortMessages >= kMaximumPendingPortMessages) {
        return finish(sessionID, std::nullopt, makeError(NativeMessagingFailure::queueLimit));
    }
    // Counted before sending, so the decrement is right even if the port reports completion at
    // once.
    ++session->pendingPortMessages;
    const auto alive = anchor_.ref();
    session->port->sendMessage(message, [this, alive, sessionID](std::optional<Error> error) {
        if (!alive) return;
        auto current = registered(sessionID);
        if (!current) return;
        --current->pendingPortMessages;
        if (error) finish(sessionID, std::nullopt, error);
    });
}

// An exit during setup is just noted, because messages received before it may still be queued;
// connectionStarted replays those and then acts on the exit.
void BrowserExtensionNativeMessaging::hostDidDisconnect(std::optional<Error> error, const std::string& sessionID) {
    auto session = registered(sessionID);
    if (!session) return;
    if (!session->ready) {
        session->pendingExit = std::move(error);
        return;
    }
    finish(sessionID, std::nullopt, error ? error : std::optional<Error>(makeError(NativeMessagingFailure::disconnected)));
}

// Several outcomes can compete, such as a timeout, a cancellation and a reply. The first to get
// here wins, and later calls for the same id do nothing.
void BrowserExtensionNativeMessaging::finish(std::string sessionID, std::optional<nlohmann::json> response,
                                             std::optional<Error> error) {
    const auto found = sessions_.find(sessionID);
    if (found == sessions_.end()) return;
    auto session = found->second;
    // Removed before anything is closed: closing can call back into this class, and such calls
    // then find no session, so the reply is not made twice.
    sessions_.erase(found);

    session->setupCancelled = true;
    if (session->timeout != 0) scheduler_.cancel(session->timeout);
    session->timeout = 0;
    for (auto* connection : {&session->connection, &session->connecting}) {
        if (!*connection) continue;
        (*connection)->markNotConnected();
        (*connection)->close();
        connection->reset();
    }
    if (session->port) {
        // The handlers go first, so the disconnect below does not come back as an event for this
        // session.
        session->port->setMessageHandler(nullptr);
        session->port->setDisconnectHandler(nullptr);
        if (!session->port->isDisconnected()) session->port->disconnect(error);
    }
    // The question stays up for the extension's other and later ports; only this session stops waiting.
    if (session->consentKey) {
        if (auto question = consents_.find(*session->consentKey); question != consents_.end()) {
            std::erase_if(question->second.waiters, [&](const auto& waiter) { return waiter.first == sessionID; });
        }
    }
    if (session->response) {
        // Moved out before the call, so the session no longer holds the callback while it runs. An
        // error takes precedence over a response, and with neither the reply is JSON null.
        auto reply = std::move(session->response);
        session->response = nullptr;
        if (error) reply(*error);
        else reply(response ? std::move(*response) : nlohmann::json(nullptr));
    }
}

// Adapts the dialogs to the approval callback. The returned function holds a reference to dialogs,
// which has to outlive it.
NativeMessagingApproval dialogsNativeMessagingApproval(Dialogs& dialogs) {
    return [&dialogs](const NativeMessagingApprovalRequest& request, std::function<void(bool)> answer) {
        const auto button = QM_TR("Allow Connection", "Approve native messaging connection");
        auto alert = confirmationAlert(request.title, request.detail, button);
        alert.parent = request.parentWindow;
        // Choice 0 is the confirm button; other results count as a refusal. The function returned
        // here is what closeSessions later calls to withdraw the question.
        return dialogs.showWithdrawableAlert(alert, [answer = std::move(answer)](int chosen) { answer(chosen == 0); });
    };
}

}  // namespace quenmar
