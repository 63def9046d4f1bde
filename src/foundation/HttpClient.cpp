#include "foundation/HttpClient.h"

namespace quenmar {
namespace {
std::shared_ptr<HttpClient>& sharedClient() {
    static std::shared_ptr<HttpClient> client;
    return client;
}
}  // namespace

HttpClient* HttpClient::shared() { return sharedClient().get(); }

void HttpClient::setShared(std::shared_ptr<HttpClient> client) { sharedClient() = std::move(client); }

}  // namespace quenmar
