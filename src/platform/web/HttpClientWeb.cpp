// HttpClient on the page: the browser's Fetch (Emscripten's emscripten_fetch, an XMLHttpRequest) in
// place of libcurl. The same requests are accepted and refused as on the desktop, and the same method,
// URL, listed headers and body go out; the browser adds what it always adds (Host, Content-Length, Origin,
// Accept) and checks certificates against its own trust store, so a CA file has no use here. Transfers
// finish in the browser's event loop between frames; Poll only has to exist.
#include "platform/net/HttpClient.h"

#include "platform/net/HttpRequestCheck.h"

#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace velmora
{

struct HttpClient::Transfer
{
    emscripten_fetch_t* fetch = nullptr;
    bool finished = false;
    bool taken = false;
    // Fetch reads the body from here while the transfer runs.
    std::string body;
    HttpOutcome outcome;
};

namespace
{
// Both callbacks: userData is the transfer, or null once the transfer was released.
void Finished(emscripten_fetch_t* fetch)
{
    auto* transfer = static_cast<HttpClient::Transfer*>(fetch->userData);
    if (!transfer)
        return;
    HttpOutcome& outcome = transfer->outcome;
    outcome.status = fetch->status;
    if (fetch->numBytes > HttpClient::MAX_ANSWER_BYTES)
    {
        outcome.transportOk = false;
        outcome.errorText = "answer larger than " + std::to_string(HttpClient::MAX_ANSWER_BYTES) + " bytes, cut off";
    }
    else if (fetch->status == 0)
    {
        // The browser tells a page no more than this: a refused connection, an untrusted certificate, a
        // time-out and an answer without this page's CORS headers all look the same.
        outcome.transportOk = false;
        outcome.errorText = "no answer (connection, certificate, time-out or CORS failure)";
    }
    else
    {
        outcome.transportOk = true;
        outcome.body.assign(fetch->data, static_cast<std::size_t>(fetch->numBytes));
        if (fetch->status < 200 || fetch->status >= 300)
        {
            outcome.errorText = "HTTP " + std::to_string(fetch->status);
            if (fetch->statusText[0] != '\0')
                outcome.errorText += std::string(" ") + fetch->statusText;
        }
    }
    transfer->finished = true;
    transfer->fetch = nullptr;
    fetch->userData = nullptr;
    emscripten_fetch_close(fetch);
}
} // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    for (auto& [id, transfer] : transfers)
        if (transfer->fetch)
        {
            transfer->fetch->userData = nullptr;
            emscripten_fetch_close(transfer->fetch);
        }
}

RequestId HttpClient::Start(HttpRequest request)
{
    const RequestId id = nextId++;
    auto& transfer = *transfers.emplace(id, std::make_unique<Transfer>()).first->second;
    const auto fail = [&](std::string text) {
        transfer.finished = true;
        transfer.outcome.transportOk = false;
        transfer.outcome.errorText = std::move(text);
        return id;
    };

    if (std::optional<std::string> refusal = RequestRefusal(request))
        return fail(std::move(*refusal));
    // Fetch keeps the method in a fixed field; no real method comes near its length.
    if (request.method.size() >= sizeof(emscripten_fetch_attr_t::requestMethod))
        return fail("invalid request method");
    std::vector<const char*> headers;
    for (const auto& [name, value] : request.headers)
    {
        headers.push_back(name.c_str());
        headers.push_back(value.c_str());
    }
    headers.push_back(nullptr);

    emscripten_fetch_attr_t attributes;
    emscripten_fetch_attr_init(&attributes);
    std::strcpy(attributes.requestMethod, request.method.c_str());
    attributes.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attributes.onsuccess = Finished;
    attributes.onerror = Finished;
    attributes.userData = &transfer;
    attributes.requestHeaders = headers.data(); // copied by emscripten_fetch
    // The browser has no separate limit for the connection phase: the whole transfer's limit covers it.
    const auto limit = request.timeout.count() > 0 ? request.timeout : request.connectTimeout;
    attributes.timeoutMSecs = static_cast<unsigned long>(std::max<long long>(0, limit.count()));
    if (request.method != "GET")
    {
        transfer.body = std::move(request.body);
        attributes.requestData = transfer.body.data();
        attributes.requestDataSize = transfer.body.size();
    }
    transfer.fetch = emscripten_fetch(&attributes, request.url.c_str());
    if (!transfer.fetch && !transfer.finished)
        return fail("could not create a transfer");
    return id;
}

void HttpClient::Poll() {}

void HttpClient::Finish(Transfer&, int) {}

std::optional<HttpOutcome> HttpClient::TakeOutcome(RequestId id)
{
    const auto found = transfers.find(id);
    if (found == transfers.end() || !found->second->finished || found->second->taken)
        return std::nullopt;
    found->second->taken = true;
    return std::move(found->second->outcome);
}

void HttpClient::Release(RequestId id)
{
    const auto found = transfers.find(id);
    if (found == transfers.end())
        return;
    if (emscripten_fetch_t* fetch = found->second->fetch)
    {
        fetch->userData = nullptr;
        emscripten_fetch_close(fetch); // aborts it
    }
    transfers.erase(found);
}

void HttpClient::WaitForActivity(int) {}

std::size_t HttpClient::RunningCount() const
{
    return static_cast<std::size_t>(
        std::count_if(transfers.begin(), transfers.end(), [](const auto& entry) { return !entry.second->finished; }));
}

} // namespace velmora
