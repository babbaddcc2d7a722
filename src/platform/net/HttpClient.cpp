/*
 * Drives HTTPS requests through one libcurl multi handle, with a map entry per request that lives
 * from Start until Release. Start checks and queues a request, Poll moves data through the two
 * receive callbacks and passes each ended transfer to Finish, which turns it into an outcome for
 * TakeOutcome. A non-null easy handle marks a transfer that libcurl may still touch; Finish and a
 * failed Start clear it, so cleanup code can tell what is left to free.
 */
#include "platform/net/HttpClient.h"

#include "platform/net/HttpRequestCheck.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace velmora
{

// libcurl keeps raw pointers to this object and its error buffer while the easy handle lives. It
// therefore sits behind a unique_ptr, where its address survives a rehash of the map.
struct HttpClient::Transfer
{
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool finished = false;
    bool taken = false;
    bool tooLarge = false;
    std::string body;
    std::string statusLine;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpOutcome outcome;
};

namespace
{
CURLM* Multi(void* multi)
{
    return static_cast<CURLM*>(multi);
}

std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<HttpClient::Transfer*>(user);
    const std::size_t length = size * count;
    // Cannot wrap, because the body never grows past the limit. With 65,000 bytes held, 536
    // remain: a chunk of 1,000 adds 536 bytes and ends the transfer.
    const std::size_t room = HttpClient::MAX_ANSWER_BYTES - transfer.body.size();
    if (length > room)
    {
        transfer.body.append(data, room);
        transfer.tooLarge = true;
        return 0; // anything short of length makes libcurl abort with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, length);
    return length;
}

std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<HttpClient::Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    // Only the status line is kept: header values may echo secrets and must not reach error texts.
    if (line.starts_with("HTTP/"))
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        // A later status line replaces an earlier one, so after an interim 100 answer the final
        // status is what remains.
        transfer.statusLine.assign(line);
    }
    return length;
}

// Sets up the easy handle; returns the first failing libcurl code or CURLE_OK.
CURLcode Configure(CURL* easy, HttpClient::Transfer& transfer, const HttpRequest& request)
{
    const auto set = [&](CURLoption option, auto value) { return curl_easy_setopt(easy, option, value); };
    CURLcode code = CURLE_OK;
    // Every option is still tried after a failure, but only the first error code is kept.
    const auto apply = [&](CURLcode result) {
        if (code == CURLE_OK)
            code = result;
    };
    apply(set(CURLOPT_ERRORBUFFER, transfer.errorBuffer));
    // Poll gets back from a finished easy handle to its Transfer through this pointer.
    apply(set(CURLOPT_PRIVATE, static_cast<void*>(&transfer)));
    apply(set(CURLOPT_URL, request.url.c_str()));
    apply(set(CURLOPT_PROTOCOLS_STR, "https"));
    apply(set(CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    // Keeps libcurl from using signals for timeouts, which would affect the whole process.
    apply(set(CURLOPT_NOSIGNAL, 1L));
    apply(set(CURLOPT_SSL_VERIFYPEER, 1L));
    // The value 2 requires the certificate to match the host name, beyond being signed by a
    // trusted authority.
    apply(set(CURLOPT_SSL_VERIFYHOST, 2L));
    // Replaces only the bundle file; the system's certificate folder stays trusted.
    if (!request.caFile.empty())
        apply(set(CURLOPT_CAINFO, request.caFile.c_str()));
    if (request.connectTimeout.count() > 0)
        apply(set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count())));
    if (request.timeout.count() > 0)
        apply(set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
    apply(set(CURLOPT_WRITEFUNCTION, ReceiveBody));
    apply(set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer)));
    apply(set(CURLOPT_HEADERFUNCTION, ReceiveHeader));
    apply(set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer)));
    if (request.method == "GET")
        apply(set(CURLOPT_HTTPGET, 1L));
    else
    {
        // Setting post fields makes libcurl use POST; this puts the caller's method on the request
        // line instead.
        apply(set(CURLOPT_CUSTOMREQUEST, request.method.c_str()));
        // The size goes first so that COPYPOSTFIELDS copies exactly these bytes, zeros included.
        apply(set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        // libcurl takes its own copy here, as the request is gone once Start returns while the
        // transfer still runs.
        apply(set(CURLOPT_COPYPOSTFIELDS, request.body.data()));
    }
    // This list is not copied by libcurl, so it must stay allocated until the easy handle is
    // cleaned up.
    apply(set(CURLOPT_HTTPHEADER, transfer.headers));
    return code;
}
} // namespace

HttpClient::HttpClient()
{
    static std::once_flag globalInit;
    // Global initialisation must happen once per process, however many clients are created.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
}

HttpClient::~HttpClient()
{
    for (auto& [id, transfer] : transfers)
    {
        if (transfer->easy)
        {
            // Order matters: an easy handle leaves the multi handle before its own cleanup, the
            // header list goes after the handle that uses it, and the multi handle goes last.
            curl_multi_remove_handle(Multi(multi), transfer->easy);
            curl_easy_cleanup(transfer->easy);
        }
        curl_slist_free_all(transfer->headers);
    }
    transfers.clear();
    curl_multi_cleanup(Multi(multi));
}

RequestId HttpClient::Start(HttpRequest request)
{
    // Ids count up from 1 and are not reused after Release, so a stale id finds nothing rather
    // than another request.
    const RequestId id = nextId++;
    // The entry exists before any check, so a refused request also has an id, an outcome to take
    // and an entry to release.
    auto& transfer = *transfers.emplace(id, std::make_unique<Transfer>()).first->second;
    // Usable at any stage of Start, since libcurl's cleanup functions accept null. Clearing both
    // pointers keeps Release and the destructor from freeing them again.
    const auto fail = [&](std::string text) {
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
        curl_slist_free_all(transfer.headers);
        transfer.headers = nullptr;
        transfer.finished = true;
        transfer.outcome.transportOk = false;
        transfer.outcome.errorText = std::move(text);
        return id;
    };

    if (std::optional<std::string> refusal = RequestRefusal(request))
        return fail(std::move(*refusal));
    for (const auto& [name, value] : request.headers)
    {
        // "Name;" is libcurl's way to send a header with an empty value; "Name:" would remove it.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // libcurl copies the line, so the temporary string may go.
        transfer.headers = curl_slist_append(transfer.headers, line.c_str());
    }
    // "Name:" removes a header libcurl would add by itself (Expect would also cost a round trip).
    for (const char* automatic : {"Accept", "Content-Type", "Expect"})
    {
        // Names compare without case: a caller's "content-type" counts as listed and is not
        // removed by a "Content-Type:" line.
        const bool listed = std::any_of(request.headers.begin(), request.headers.end(),
                                        [&](const auto& header) { return EqualsIgnoringCase(header.first, automatic); });
        if (!listed)
            transfer.headers = curl_slist_append(transfer.headers, (std::string(automatic) + ":").c_str());
    }

    transfer.easy = curl_easy_init();
    if (!transfer.easy)
        return fail("could not create a transfer");
    if (const CURLcode code = Configure(transfer.easy, transfer, request); code != CURLE_OK)
        return fail(curl_easy_strerror(code));
    // This only queues the transfer; data starts moving with the next Poll.
    if (const CURLMcode code = curl_multi_add_handle(Multi(multi), transfer.easy); code != CURLM_OK)
        return fail(curl_multi_strerror(code));
    return id;
}

void HttpClient::Poll()
{
    int running = 0;
    curl_multi_perform(Multi(multi), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(multi), &left))
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Read before Finish, because removing the easy handle invalidates the message.
        const CURLcode result = message->data.result;
        char* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        Finish(*reinterpret_cast<Transfer*>(transfer), result);
    }
}

// Collects what the easy handle knows, frees it, then fills the outcome. The status has to be read
// first, as it is lost with the handle.
void HttpClient::Finish(Transfer& transfer, int curlCode)
{
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(Multi(multi), transfer.easy);
    curl_easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;

    HttpOutcome& outcome = transfer.outcome;
    outcome.status = status;
    outcome.body = std::move(transfer.body);
    // Tested before the curl code, which for a cut-off answer would only report a generic write
    // error. The outcome still holds the first 65,536 bytes of the body.
    if (transfer.tooLarge)
    {
        outcome.transportOk = false;
        outcome.errorText = "answer larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes, cut off";
    }
    else if (curlCode != CURLE_OK)
    {
        outcome.transportOk = false;
        // The buffer holds the more detailed message, but libcurl may leave it empty; the general
        // text for the code then stands in.
        outcome.errorText = transfer.errorBuffer[0] != '\0'
                                ? std::string(transfer.errorBuffer)
                                : std::string(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    }
    else
    {
        // Any complete answer counts as transport success. A 404 gives transportOk true with its
        // status line as the error text, so Succeeded() is still false.
        outcome.transportOk = true;
        if (status < 200 || status >= 300)
            outcome.errorText =
                transfer.statusLine.empty() ? "HTTP status " + std::to_string(status) : transfer.statusLine;
    }
    transfer.finished = true;
}

std::optional<HttpOutcome> HttpClient::TakeOutcome(RequestId id)
{
    const auto found = transfers.find(id);
    if (found == transfers.end() || !found->second->finished || found->second->taken)
        return std::nullopt;
    // The outcome is moved out below, so this flag makes later calls return nullopt instead of an
    // emptied result. The entry stays until Release.
    found->second->taken = true;
    return std::move(found->second->outcome);
}

void HttpClient::Release(RequestId id)
{
    const auto found = transfers.find(id);
    if (found == transfers.end())
        return;
    Transfer& transfer = *found->second;
    // Still set only while the transfer runs; removing it from the multi handle aborts it.
    if (transfer.easy)
    {
        curl_multi_remove_handle(Multi(multi), transfer.easy);
        curl_easy_cleanup(transfer.easy);
    }
    curl_slist_free_all(transfer.headers);
    transfers.erase(found);
}

void HttpClient::WaitForActivity(int maxWaitMilliseconds)
{
    // Only waits and moves no data, so Poll must follow. Without any sockets it still waits the
    // given time instead of returning at once.
    curl_multi_poll(Multi(multi), nullptr, 0, maxWaitMilliseconds, nullptr);
}

std::size_t HttpClient::RunningCount() const
{
    // Includes requests that were started but not polled yet, and leaves out refused ones, which
    // are finished from the start.
    return static_cast<std::size_t>(
        std::count_if(transfers.begin(), transfers.end(), [](const auto& entry) { return !entry.second->finished; }));
}

} // namespace velmora
