// velmora-highscore-probe: uploads entries the way the game does — one HttpClient, Poll() once per frame —
// and reports how many frames each answer took and what Poll() cost. Checks a deployment end to end and
// gives the figures behind the frame budget. Reads the same settings as the game from the environment.

#include "platform/net/HttpClient.h"
#include "platform/net/TextEncoding.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Environment(const char* name)
{
    // getenv returns null for an unset variable, from which no std::string may be built. Unset and
    // empty look the same to the callers, who test empty().
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

int main(int argc, char** argv)
{
    using namespace velmora;
    using Clock = std::chrono::steady_clock;

    CLI::App app{"Uploads highscore entries like the game and counts the frames until each answer.\n"
                 "Host, credential and CA file default to VELMORA_HIGHSCORE_HOST, VELMORA_HIGHSCORE_CREDENTIAL "
                 "and VELMORA_HIGHSCORE_CA_FILE."};
    // The environment is read before the options are added, so a flag on the command line replaces
    // the variable's value.
    std::string host = Environment("VELMORA_HIGHSCORE_HOST");
    std::string caFile = Environment("VELMORA_HIGHSCORE_CA_FILE");
    int port = 4433;
    std::string entry = "Probe,1,0";
    int count = 10;
    int frameMilliseconds = 16;
    app.add_option("--host", host, "server host (default: VELMORA_HIGHSCORE_HOST)");
    app.add_option("--port", port, "server port")->capture_default_str();
    app.add_option("--ca-file", caFile, "extra CA bundle (default: VELMORA_HIGHSCORE_CA_FILE)");
    app.add_option("--entry", entry, "body to upload")->capture_default_str();
    app.add_option("--count", count, "uploads, one after another on one client")->capture_default_str();
    app.add_option("--frame-ms", frameMilliseconds, "frame length")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    // The credential has no flag of its own, since command line arguments show up in the process
    // list.
    const std::string credential = Environment("VELMORA_HIGHSCORE_CREDENTIAL");
    bool latin1 = false;
    // The header carries the Base64 form of the ISO-8859-1 bytes, not of the UTF-8 ones. The flag
    // starts as false, and a credential for which it is not set is turned down below.
    const std::string credentialBytes = Utf8ToLatin1(credential, &latin1);
    if (host.empty() || credential.empty() || !latin1)
    {
        std::fprintf(stderr, "need a host and VELMORA_HIGHSCORE_CREDENTIAL (ISO-8859-1 characters)\n");
        return 2;
    }

    // One client serves the whole run, so later uploads can go without the connection set-up that
    // the first one pays for. The summary reports the two apart for that reason.
    HttpClient client;
    const std::string url = "https://" + host + ":" + std::to_string(port) + "/velmora/highscore/";
    std::vector<int> frames;
    std::vector<double> pollMicroseconds;
    int failures = 0;
    for (int upload = 0; upload < count; ++upload)
    {
        const RequestId id = client.Start({.method = "PUT",
                                           .url = url,
                                           .headers = {{"Authorization", "Basic " + Base64Encode(credentialBytes)}},
                                           .body = entry,
                                           .caFile = caFile});
        std::optional<HttpOutcome> outcome;
        int frame = 0;
        // Frames follow absolute deadlines, so the time spent in Poll() does not stretch them: at
        // 16 ms the polls are due 16, 32 and 48 ms after the start.
        auto nextFrame = Clock::now();
        while (!outcome)
        {
            // The game's frame: the rest of the frame is spent elsewhere, here asleep.
            nextFrame += std::chrono::milliseconds(frameMilliseconds);
            std::this_thread::sleep_until(nextFrame);
            ++frame;
            // The clock is read right around Poll(), which leaves the sleep and TakeOutcome() out
            // of the figure.
            const auto before = Clock::now();
            client.Poll();
            pollMicroseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            // The loop has no time limit of its own. It ends when the client hands over an
            // outcome, and a failed request counts as one too.
            outcome = client.TakeOutcome(id);
        }
        client.Release(id);
        frames.push_back(frame);
        // A failed upload does not stop the run; it shows in its printed line and in the exit
        // code.
        if (!outcome->Succeeded())
            ++failures;
        std::printf("upload %d: %d frame(s): %s\n", upload + 1, frame,
                    outcome->Succeeded() ? outcome->body.c_str() : outcome->errorText.c_str());
    }

    // Sorted, the middle element is the median and the last the maximum. For an even number the
    // upper middle is taken: of 10 values, index 5.
    std::sort(pollMicroseconds.begin(), pollMicroseconds.end());
    // Drops the first upload: frames of 5, 1, 2 leave 1, 2 and a maximum of 2. The std::min keeps
    // the iterator inside the vector when --count is 0.
    const std::vector<int> later(frames.begin() + std::min<std::size_t>(1, frames.size()), frames.end());
    const int laterMax = later.empty() ? 0 : *std::max_element(later.begin(), later.end());
    std::printf("first upload (connect + TLS handshake): %d frame(s); later uploads: at most %d frame(s)\n",
                frames.empty() ? 0 : frames.front(), laterMax);
    // Without uploads there are no samples, and both the index and back() would reach into an
    // empty vector.
    if (!pollMicroseconds.empty())
        std::printf("Poll(): median %.0f us, max %.0f us over %zu calls\n",
                    pollMicroseconds[pollMicroseconds.size() / 2], pollMicroseconds.back(), pollMicroseconds.size());
    return failures == 0 ? 0 : 1;
}
