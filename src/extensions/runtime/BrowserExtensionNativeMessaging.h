#pragma once
// Native messaging for extensions: one-shot messages and port connections to host applications,
// with the user's consent once per run for each extension context, host and program.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/runtime/BrowserNativeMessagingSession.h"
#include "extensions/runtime/ExtensionMessaging.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class Dialogs;

class BrowserExtensionNativeMessaging {
public:
    static constexpr std::size_t kMaximumSessions = 64;
    static constexpr std::size_t kMaximumSessionsPerExtension = 16;
    static constexpr std::size_t kMaximumQueuedMessages = 32;
    static constexpr std::size_t kMaximumQueuedBytes = 8'388'608;
    static constexpr int kMaximumPendingPortMessages = 32;
    static constexpr double kReplyTimeoutSeconds = 30;

    using Reply = std::function<void(Result<nlohmann::json>)>;

    // A one-shot message in flight; cancel() ends it with a cancellation error and stops the host.
    class Call {
    public:
        Call() = default;
        void cancel();

    private:
        friend class BrowserExtensionNativeMessaging;
        WeakRef<BrowserExtensionNativeMessaging> owner_;
        std::string sessionID_;
    };

    // searchDirectories empty means the default host folders. The scheduler runs the reply timer.
    BrowserExtensionNativeMessaging(std::weak_ptr<NativeMessagingOwner> owner,
                                    std::optional<std::vector<std::string>> searchDirectories,
                                    NativeMessagingApproval approve,
                                    Scheduler& scheduler = MainLoopScheduler::shared());
    ~BrowserExtensionNativeMessaging();
    BrowserExtensionNativeMessaging(const BrowserExtensionNativeMessaging&) = delete;
    BrowserExtensionNativeMessaging& operator=(const BrowserExtensionNativeMessaging&) = delete;

    // reply is called exactly once, later, on the main loop (also for refusals made at once).
    Call send(const nlohmann::json& message, std::optional<std::string> hostName,
              std::shared_ptr<ExtensionContext> context, Reply reply);
    void connect(std::shared_ptr<ExtensionMessagePort> port, std::shared_ptr<ExtensionContext> context,
                 std::function<void(std::optional<Error>)> completion);
    void closeSessions(const std::string& extensionRecordIdentifier);
    void closeAllSessions();

    // The parent window of consent questions (the application's key window); none by default.
    std::function<const void*()> keyWindow;

    std::size_t sessionCount() const { return sessions_.size(); }
    std::size_t openQuestionCount() const { return consents_.size(); }

private:
    struct ConsentKey {
        std::string identifier;
        const ExtensionContext* context = nullptr;
        std::string hostName;
        std::string executable;
        auto operator<=>(const ConsentKey&) const = default;
    };
    struct Consent {
        std::uint64_t token = 0;
        std::function<void()> withdraw;
        // Sessions waiting for the answer, in the order they asked.
        std::vector<std::pair<std::string, std::function<void(bool allowed)>>> waiters;
    };
    struct Session;
    using Continue = std::function<void(Status)>;

    Result<std::shared_ptr<Session>> makeSession(std::shared_ptr<ExtensionContext> context,
                                                 std::optional<std::string> hostName,
                                                 std::shared_ptr<ExtensionMessagePort> port,
                                                 std::optional<nlohmann::json> initialMessage);
    void startSession(const std::shared_ptr<Session>& session);
    void cancelSession(const std::string& sessionID);
    void runSetup(const std::string& sessionID);
    void resolved(const std::string& sessionID, Result<BrowserNativeMessagingHost> host);
    void openConnection(const std::string& sessionID, const BrowserNativeMessagingHost& host);
    void connectionStarted(const std::string& sessionID, std::optional<Error> error);
    void requestConsent(const BrowserNativeMessagingHost& host, const std::shared_ptr<Session>& session, Continue next);
    Status validate(const Session& session);
    void sendToHost(nlohmann::json message, const std::shared_ptr<Session>& session);
    void receiveFromHost(const nlohmann::json& message, const std::string& sessionID);
    void hostDidDisconnect(std::optional<Error> error, const std::string& sessionID);
    void portMessage(const std::string& sessionID, std::optional<nlohmann::json> message, std::optional<Error> error);
    Status enqueue(const nlohmann::json& message, bool incoming, Session& session);
    // Takes the id by value: it may live in the port's handler, which finishing drops.
    void finish(std::string sessionID, std::optional<nlohmann::json> response, std::optional<Error> error);
    std::shared_ptr<Session> registered(const std::string& sessionID) const;
    bool isSetupCancelled(const std::string& sessionID) const;
    std::vector<std::string> searchFolders() const;

    std::weak_ptr<NativeMessagingOwner> owner_;
    std::optional<std::vector<std::string>> searchDirectories_;
    NativeMessagingApproval approve_;
    Scheduler& scheduler_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::set<ConsentKey> approved_;
    std::map<ConsentKey, Consent> consents_;
    std::uint64_t nextToken_ = 1;
    // Asynchronous steps hold this weakly and do nothing once the manager is gone.
    WeakAnchor<BrowserExtensionNativeMessaging> anchor_{this};
};

// The consent question as an alert of the dialogs seam, with "Allow Connection" as the confirm button.
NativeMessagingApproval dialogsNativeMessagingApproval(Dialogs& dialogs);

}  // namespace quenmar
