/*
 * Answers an upload in two steps. OnHead() judges the request by its headers alone and either
 * answers at once or lets it pass; OnRequest() then parses the body and queues the entry with a
 * callback, which later turns the outcome of the commit into the answer. The handler's answers all
 * go through AddCors(), by way of WithCors() or in that callback, so a page of a listed origin can
 * read refusals too. The server object wires the parts in order: the handler, the HTTPS layer that
 * calls it, then the commits it submits to.
 */
#include "HighscoreServer.h"

#include "GroupCommit.h"
#include "HttpsServer.h"
#include "platform/net/TextEncoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace velmora
{

namespace
{
// Fetched once: looking the algorithm up by name for every request takes locks that all threads share.
const EVP_MD* Sha256Algorithm()
{
    // Initialised on the first call, once even when threads race for it. A failed fetch is kept as
    // null and not tried again, so later calls throw as well.
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> algorithm(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                           &EVP_MD_free);
    if (!algorithm)
        throw std::runtime_error("SHA-256 unavailable");
    return algorithm.get();
}

std::string Sha256(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, Sha256Algorithm(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The raw 32 bytes, not hex. They may contain zero bytes, so the length is passed along
    // instead of relying on a terminator.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string ExpectedAuthorizationDigest(const std::string& credential)
{
    const std::size_t colon = credential.find(':');
    // An empty user name is refused, an empty password ("user:") is not. Later colons belong to
    // the password, since only the first one is looked at.
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("the credential must have the form user:password");
    bool latin1 = false;
    // Clients are told ISO-8859-1 in the 401 answer, so the digest has to be made from those
    // bytes: an e with acute accent counts as the single byte E9, not as the UTF-8 pair C3 A9. For
    // the credential "a:b" the hashed text is "Basic YTpi".
    const std::string bytes = Utf8ToLatin1(credential, &latin1);
    if (!latin1)
        throw std::invalid_argument("the credential must consist of ISO-8859-1 characters");
    return Sha256("Basic " + Base64Encode(bytes));
}

HttpAnswer Answer(int status, std::string text)
{
    return {.status = status, .body = std::move(text)};
}
} // namespace

// The route, the credential, CORS and the refusals; the HTTP layer and the store stay apart from it.
class HighscoreHandler final : public HttpsHandler
{
public:
    HighscoreHandler(const std::string& credential, const LoginLimiter::Limits& limits,
                     const std::vector<std::string>& origins)
        : expectedDigest(ExpectedAuthorizationDigest(credential)), logins(limits), origins(origins)
    {
    }

    // The commits are created after the handler, so they arrive here and not in the constructor.
    // It must be called before the first request is served, because OnRequest() uses the pointer
    // without a check.
    void UseCommits(GroupCommit& groupCommit) { commits = &groupCommit; }

    std::optional<HttpAnswer> OnHead(const HttpHead& head) override
    {
        // The order of the checks matters. The path comes first, so other paths get 404 whatever
        // their method or credential. The preflight comes before the login check because browsers
        // send it without the Authorization header; asked for after it, a page could never get as
        // far as its PUT.
        if (head.path != HighscoreServer::PATH)
            return WithCors(head, Answer(404, "not found"));
        // A page of an allowed origin asks first whether it may PUT with its own Authorization header.
        if (head.method == "OPTIONS" && Allowed(head.origin) && head.accessControlMethod == "PUT")
        {
            HttpAnswer answer = Answer(204, "");
            answer.headers.emplace_back("Access-Control-Allow-Methods", "PUT");
            answer.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
            answer.headers.emplace_back("Access-Control-Max-Age", "600");
            return WithCors(head, std::move(answer));
        }
        if (head.method != "PUT")
        {
            HttpAnswer answer = Answer(405, "only PUT");
            answer.headers.emplace_back("Allow", "PUT");
            return WithCors(head, std::move(answer));
        }
        const auto now = RefusalClock::now();
        // Asked before the credential is looked at, so a blocked address gets 429 even with the
        // right one, and its tries while blocked are not counted as further failures.
        if (logins.Blocked(head.address, now))
        {
            refusals.Note("uploads from an address with too many refused logins", head.address, now);
            HttpAnswer answer = Answer(429, "too many refused logins");
            answer.headers.emplace_back("Retry-After", "30");
            return WithCors(head, std::move(answer));
        }
        if (!Authorized(head.authorization))
        {
            logins.Failed(head.address, now);
            refusals.Note("missing or wrong credential", head.address, now);
            HttpAnswer answer = Answer(401, "unauthorized");
            answer.headers.emplace_back("WWW-Authenticate", "Basic realm=\"velmora\", charset=\"ISO-8859-1\"");
            return WithCors(head, std::move(answer));
        }
        // No answer means that the request may go on; its body then reaches OnRequest(), which
        // relies on the login check done here and does not repeat it.
        return std::nullopt;
    }

    void OnRequest(const HttpHead& head, std::string body, std::function<void(HttpAnswer)> answer) override
    {
        std::string problem;
        std::optional<HighscoreEntry> entry = HighscoreEntry::Parse(body, &problem);
        if (!entry)
            return answer(WithCors(head, Answer(400, problem)));
        // Built before the entry is moved into the upload. It repeats the parsed numbers, not the
        // text sent: "Android,0850,5" comes back as "Android,850,5,", and the trailing comma leads
        // on to the rank.
        std::string echo = entry->cityName + "," + std::to_string(entry->population) + "," +
                           std::to_string(entry->cityIcon) + ",";
        HighscoreStore::Upload upload{std::move(*entry), RequestKeyOf(head, body)};
        // The callback can run on another thread after this method has returned. It therefore owns
        // all it needs: the answer function, the echo and the already checked origin, in place of
        // a reference to the request head.
        commits->Submit(std::move(upload), [answer = std::move(answer), echo = std::move(echo),
                                            cors = CorsOrigin(head)](const GroupCommit::Outcome& outcome) {
            HttpAnswer reply;
            switch (outcome.kind)
            {
            case GroupCommit::Outcome::Kind::Stored:
                // With rank 3 the line reads "Android,850,5,3," followed by the identifier. A
                // resent upload gets the same 200, with the identifier of its first entry and the
                // rank that entry has now.
                reply = Answer(200, echo + std::to_string(outcome.stored.rank) + "," + outcome.stored.identifier);
                break;
            case GroupCommit::Outcome::Kind::NotStored:
                reply = Answer(503, "not stored, database unavailable");
                reply.headers.emplace_back("Retry-After", "5");
                break;
            case GroupCommit::Outcome::Kind::Unknown:
                // Perhaps stored: the same upload sent again finds its entry instead of making a second.
                reply = Answer(503, "outcome unknown, send the same upload again");
                reply.headers.emplace_back("Retry-After", "5");
                break;
            }
            AddCors(cors, reply);
            answer(std::move(reply));
        });
    }

    HttpAnswer OnRefused(HttpRefusal refusal, const HttpHead& head) override
    {
        return WithCors(head, Refused(refusal, head.address));
    }

private:
    HttpAnswer Refused(HttpRefusal refusal, const std::string& address)
    {
        const auto now = RefusalClock::now();
        switch (refusal)
        {
        case HttpRefusal::HeaderTooLarge:
            refusals.Note("header block too large", address, now);
            return Answer(431, "header block too large");
        case HttpRefusal::BodyTooLarge:
            // An oversized body is as malformed as any other bad entry.
            refusals.Note("body too large", address, now);
            return Answer(400, "entry too large");
        case HttpRefusal::NotImplemented:
            refusals.Note("unknown transfer codings", address, now);
            return Answer(501, "transfer coding not implemented");
        case HttpRefusal::ServerBusy:
        {
            refusals.Note("connections past the cap", address, now);
            HttpAnswer answer = Answer(503, "server busy");
            answer.headers.emplace_back("Retry-After", "1");
            return answer;
        }
        case HttpRefusal::TimedOut:
            refusals.Note("clients too slow", address, now);
            return {};
        case HttpRefusal::Malformed:
            break;
        }
        // Reached for malformed requests alone, as the other cases have returned by now.
        refusals.Note("malformed requests", address, now);
        return Answer(400, "malformed request");
    }

    // A resent upload is the same body from the same client: the client's own Idempotency-Key where it
    // sends one, else its address. Hashed, so the key says nothing of either.
    static RequestKey RequestKeyOf(const HttpHead& head, const std::string& body)
    {
        // The body is part of the digest in both cases, so one Idempotency-Key used with two
        // different bodies makes two entries. The leading word keeps the two kinds apart: a client
        // that sends another client's address as its key does not get that client's request key.
        const std::string digest = head.idempotencyKey.empty()
                                       ? Sha256("address\n" + head.address + "\n" + body)
                                       : Sha256("key\n" + head.idempotencyKey + "\n" + body);
        RequestKey key;
        // Keeps the first 16 of the 32 digest bytes, which is the size of a RequestKey.
        std::copy_n(digest.begin(), key.size(), key.begin());
        return key;
    }

    bool Allowed(const std::string& origin) const
    {
        // An exact, case-sensitive comparison of the whole origin, so a listed origin does not
        // cover another port or scheme of the same host. A request without an Origin header is
        // never allowed here, whatever the list holds.
        return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
    }

    std::string CorsOrigin(const HttpHead& head) const { return Allowed(head.origin) ? head.origin : ""; }

    static void AddCors(const std::string& origin, HttpAnswer& answer)
    {
        // An empty origin is how CorsOrigin() says "not allowed" or "none sent"; the answer then
        // goes out without CORS headers and the browser keeps it from the page.
        if (origin.empty())
            return;
        answer.headers.emplace_back("Access-Control-Allow-Origin", origin);
        // The header above names one origin, so a cache must not hand this answer to a page of
        // another.
        answer.headers.emplace_back("Vary", "Origin");
    }

    HttpAnswer WithCors(const HttpHead& head, HttpAnswer answer) const
    {
        AddCors(CorsOrigin(head), answer);
        return answer;
    }

    bool Authorized(const std::string& authorization) const
    {
        // The scheme name is case-insensitive (RFC 9110); the rest is compared as a digest in constant time,
        // so neither the timing nor the length of a wrong guess tells anything.
        std::string normalized = authorization;
        // Only the five letters before the first blank are rewritten: "bAsIc YTpi" becomes "Basic
        // YTpi" and matches, while the Base64 part keeps its case because case carries meaning
        // there. A missing header is an empty string, skips this and fails the comparison, since
        // the expected text starts with "Basic ".
        if (normalized.size() >= 6 && normalized[5] == ' ')
        {
            bool basic = true;
            for (int i = 0; i < 5; ++i)
                basic = basic && std::tolower(static_cast<unsigned char>(normalized[i])) == "basic"[i];
            if (basic)
                normalized.replace(0, 5, "Basic");
        }
        const std::string digest = Sha256(normalized);
        // Both sides are SHA-256 digests of 32 bytes, so taking the length from one of them cannot
        // read past the other.
        return CRYPTO_memcmp(digest.data(), expectedDigest.data(), digest.size()) == 0;
    }

    const std::string expectedDigest; // SHA-256 of the full expected Authorization value
    LoginLimiter logins;
    RefusalLog refusals;
    const std::vector<std::string> origins;
    GroupCommit* commits = nullptr;
};

HighscoreServer::HighscoreServer(const Options& options)
{
    // A client hanging up must not end the process through a write to its socket.
    std::signal(SIGPIPE, SIG_IGN);
    // The credential is checked in this constructor, so an unusable one throws before any
    // certificate or database is opened.
    handler = std::make_unique<HighscoreHandler>(options.credential, options.loginLimits, options.allowedOrigins);
    https = std::make_unique<HttpsServer>(HttpsOptions{.certFile = options.certFile,
                                                       .keyFile = options.keyFile,
                                                       .threads = options.threads,
                                                       .maxConnections = options.maxConnections,
                                                       .maxConnectionsPerAddress = options.maxConnectionsPerAddress,
                                                       .clientTimeout = options.clientTimeout},
                                          *handler);
    commits = std::make_unique<GroupCommit>(HighscoreStore::Open(
        options.databaseFile.string(), HighscoreStore::Settings{.callTimeout = options.databaseTimeout}));
    // Completes the handler. This has to happen before Run(), when the first upload can arrive.
    handler->UseCommits(*commits);
}

// Defined here and not in the header, where the three owned types are only declared: unique_ptr
// needs their full definitions to delete them.
HighscoreServer::~HighscoreServer() = default;

int HighscoreServer::Bind(const std::string& address, int port)
{
    return https->Bind(address, port);
}

bool HighscoreServer::Run()
{
    https->Run();
    return true;
}

void HighscoreServer::Stop()
{
    https->Stop();
}

} // namespace velmora
