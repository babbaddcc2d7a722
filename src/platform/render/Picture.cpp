/*
 * Loads PNG files through stb_image, either at once on the calling thread or through a queue of
 * requests. A request becomes a job that waits, is run by the one worker thread and then lies
 * finished until Deliver moves its result into the request. The worker writes only to the job, so
 * a request changes only on the thread that calls Deliver. In an Emscripten build there is no
 * worker, and Deliver and WaitDecoded run the waiting jobs themselves.
 */
#include "platform/render/Picture.h"

#include <stb/stb_image.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace velmora
{

namespace
{

// Relaxed order is enough because this is a plain tally: no other data is read on the strength of
// its value.
std::atomic<size_t> decodedFromCompressedAlive{0};

// Takes over stb_image's pixels; counted while alive when they were decoded from kept bytes.
std::shared_ptr<const Picture> AdoptPixels(unsigned char* data, int width, int height, bool counted)
{
    std::shared_ptr<Picture> picture;
    if (counted)
    {
        decodedFromCompressedAlive.fetch_add(1, std::memory_order_relaxed);
        // The deleter runs on whichever thread drops the last reference, which is why the tally is
        // atomic.
        picture = std::shared_ptr<Picture>(new Picture, [](Picture* gone) {
            decodedFromCompressedAlive.fetch_sub(1, std::memory_order_relaxed);
            delete gone;
        });
    }
    else
    {
        picture = std::make_shared<Picture>();
    }
    picture->width = width;
    picture->height = height;
    // Four bytes a pixel, as every caller asks stb_image for four channels: 1920 x 1080 gives
    // 8,294,400 bytes. The casts come before the product so that it is worked out in size_t.
    picture->pixels.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // The pixels have been copied, so stb_image's buffer ends here and the caller must not touch
    // data again.
    stbi_image_free(data);
    return picture;
}

std::shared_ptr<const Picture> DecodeCompressed(const CompressedPicture& bytes, PictureOutcome& outcome)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument makes the result RGBA whatever the file holds; channels receives the
    // file's own count and is not used.
    unsigned char* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!data)
    {
        outcome = PictureOutcome::NotPicture;
        return nullptr;
    }
    outcome = PictureOutcome::Loaded;
    return AdoptPixels(data, width, height, true);
}

// Reads a file's bytes and checks from its header alone that it is a picture stb_image can decode.
std::shared_ptr<const CompressedPicture> ReadCompressed(const std::filesystem::path& file, PictureOutcome& outcome)
{
    std::error_code error;
    // With the error code this call reports trouble as false instead of throwing, so a path that
    // cannot be examined counts as missing.
    if (!std::filesystem::is_regular_file(file, error))
    {
        outcome = PictureOutcome::Missing;
        return nullptr;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        outcome = PictureOutcome::Missing;
        return nullptr;
    }
    auto bytes = std::make_shared<CompressedPicture>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Only the header is looked at, so a file damaged further on passes here and turns into
    // NotPicture when it is decoded.
    if (bytes->empty() || !stbi_info_from_memory(bytes->data(), static_cast<int>(bytes->size()), &width, &height, &channels))
    {
        outcome = PictureOutcome::NotPicture;
        return nullptr;
    }
    outcome = PictureOutcome::Loaded;
    return bytes;
}

} // namespace

std::shared_ptr<const Picture> DecodePictureFile(const std::filesystem::path& file, PictureOutcome& outcome)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
    {
        outcome = PictureOutcome::Missing;
        return nullptr;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // Null comes back both for a file that cannot be opened and for one that cannot be decoded;
    // both end as NotPicture.
    unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    if (!data)
    {
        outcome = PictureOutcome::NotPicture;
        return nullptr;
    }
    outcome = PictureOutcome::Loaded;
    return AdoptPixels(data, width, height, false);
}

// One worker decodes requests in the order they were made; the main thread collects the results.
class PictureLoader
{
public:
    static PictureLoader& Get()
    {
        static PictureLoader loader;
        return loader;
    }

    // Lets the worker finish the job in hand and then joins it; jobs still waiting are dropped.
    // The flag is set under the lock so that the worker cannot miss it between testing its
    // condition and going to sleep. The worker is joinable only if a request ever started it.
    ~PictureLoader()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
    }

    // Decides which input a job carries and which result it yields: DecodeFile turns a file into
    // pixels, ReadCompressed a file into checked bytes, and DecodeCompressed bytes into pixels.
    enum class Kind
    {
        DecodeFile,
        ReadCompressed,
        DecodeCompressed,
    };

    void Enqueue(std::shared_ptr<PictureRequest> request, Kind kind, std::filesystem::path file,
                 std::shared_ptr<const CompressedPicture> bytes = nullptr)
    {
#ifdef __EMSCRIPTEN__
        // The page runs on one thread: Deliver decodes the waiting pictures, a few each frame.
        waiting.push_back({std::move(request), kind, std::move(file), std::move(bytes), nullptr, PictureOutcome::Missing});
        ++pending;
        return;
#endif
        {
            // The thread starts with the first request. Testing and starting it under the lock
            // keeps two callers from starting two.
            std::lock_guard lock(mutex);
            if (!worker.joinable())
                worker = std::thread([this] { Work(); });
            // The outcome here is a placeholder that Run overwrites.
            waiting.push_back({std::move(request), kind, std::move(file), std::move(bytes), nullptr, PictureOutcome::Missing});
            ++pending;
        }
        wake.notify_all();
    }

    void Deliver()
    {
#ifdef __EMSCRIPTEN__
        // A scene asks for many pictures at once; decoding them all in its first frame would hold that
        // frame back by as long, so each frame decodes for a few milliseconds and hands those over.
        DecodeWaiting(std::chrono::milliseconds(4));
#endif
        // Called in every frame: when nothing is finished, no lock and no allocation.
        if (finishedCount.load(std::memory_order_acquire) == 0)
            return;
        // The finished jobs are swapped out under the lock and handed over after it, so the worker
        // is held up only briefly. The count is reset under the same lock the worker holds when
        // raising it, so no finished job goes unnoticed.
        std::deque<Job> ready;
        {
            std::lock_guard lock(mutex);
            ready.swap(finished);
            finishedCount.store(0, std::memory_order_relaxed);
            pending -= ready.size();
        }
        for (Job& job : ready)
        {
            job.request->picture = std::move(job.picture);
            // Bytes are handed over only where they are the result.
            if (job.kind == Kind::ReadCompressed)
                job.request->compressed = std::move(job.bytes);
            job.request->outcome = job.outcome;
            job.request->done = true;
        }
    }

    void WaitDecoded()
    {
#ifdef __EMSCRIPTEN__
        // The hour stands for no limit. The queue must be emptied here, since no worker would ever
        // end the wait below.
        DecodeWaiting(std::chrono::hours(1));
#endif
        std::unique_lock lock(mutex);
        // An empty queue is not enough: busy covers the job that has left it and is still being
        // decoded.
        idle.wait(lock, [this] { return waiting.empty() && !busy; });
    }

    size_t Pending()
    {
        std::lock_guard lock(mutex);
        return pending;
    }

private:
    // Holds a share of the request, so the request outlives a caller that drops it before
    // delivery.
    struct Job
    {
        std::shared_ptr<PictureRequest> request;
        Kind kind;
        std::filesystem::path file;
        std::shared_ptr<const CompressedPicture> bytes; // read, or to decode
        std::shared_ptr<const Picture> picture;
        PictureOutcome outcome;
    };

#ifdef __EMSCRIPTEN__
    // Decodes waiting pictures until the budget is spent (at least one).
    void DecodeWaiting(std::chrono::steady_clock::duration budget)
    {
        const auto start = std::chrono::steady_clock::now();
        // The budget is tested between pictures, not within one: with 4 ms, a 10 ms picture begun
        // at 3 ms ends at 13 ms.
        while (!waiting.empty() && std::chrono::steady_clock::now() - start < budget)
        {
            Job job = std::move(waiting.front());
            waiting.pop_front();
            Run(job);
            finished.push_back(std::move(job));
            finishedCount.fetch_add(1, std::memory_order_release);
        }
    }
#endif

    // Holds the mutex except while Run works, so requests can be queued and delivered during a
    // decode.
    void Work()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            Job job = std::move(waiting.front());
            waiting.pop_front();
            // Set before the lock is released; otherwise WaitDecoded could see an empty queue and
            // return while this job still runs.
            busy = true;
            lock.unlock();
            Run(job);
            lock.lock();
            busy = false;
            // The job is filed before idle is signalled, so a Deliver that follows WaitDecoded
            // finds it.
            finished.push_back(std::move(job));
            finishedCount.fetch_add(1, std::memory_order_release);
            if (waiting.empty())
                idle.notify_all();
        }
    }

    // Touches nothing but the job, which is what lets Work call it without the lock.
    static void Run(Job& job)
    {
        switch (job.kind)
        {
        case Kind::DecodeFile:
            job.picture = DecodePictureFile(job.file, job.outcome);
            break;
        case Kind::ReadCompressed:
            job.bytes = ReadCompressed(job.file, job.outcome);
            break;
        case Kind::DecodeCompressed:
            job.picture = DecodeCompressed(*job.bytes, job.outcome);
            // The request keeps the picture; the job lets go of its bytes now.
            job.bytes.reset();
            break;
        }
    }

    // Guards both queues, pending, busy and stopping wherever a worker thread exists.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> waiting;
    std::deque<Job> finished;
    // Follows the length of finished so that Deliver can see without the lock that there is
    // nothing to do.
    std::atomic<size_t> finishedCount{0};
    // Counts jobs waiting, running and finished; it falls at delivery, not when the decode ends.
    size_t pending = 0;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};

// The extension is added here: path "ui/icon" reads ui/icon.png under assetRoot.
std::shared_ptr<PictureRequest> PictureRequest::Start(const std::filesystem::path& assetRoot, const std::string& path)
{
    auto request = std::make_shared<PictureRequest>();
    request->path = path;
    PictureLoader::Get().Enqueue(request, PictureLoader::Kind::DecodeFile, assetRoot / (path + ".png"));
    return request;
}

std::shared_ptr<PictureRequest> PictureRequest::StartCompressed(const std::filesystem::path& assetRoot, const std::string& path)
{
    auto request = std::make_shared<PictureRequest>();
    request->path = path;
    PictureLoader::Get().Enqueue(request, PictureLoader::Kind::ReadCompressed, assetRoot / (path + ".png"));
    return request;
}

std::shared_ptr<PictureRequest> PictureRequest::StartDecode(std::shared_ptr<const CompressedPicture> bytes, const std::string& path)
{
    auto request = std::make_shared<PictureRequest>();
    request->path = path;
    // Such a request skips the queue, is not counted as pending and keeps the default outcome,
    // Missing. Run can therefore rely on the bytes being there.
    if (!bytes)
    {
        // Nothing to decode: done at once, as a missing file would be.
        request->done = true;
        return request;
    }
    PictureLoader::Get().Enqueue(request, PictureLoader::Kind::DecodeCompressed, {}, std::move(bytes));
    return request;
}

void PictureRequest::DeliverFinished()
{
    PictureLoader::Get().Deliver();
}

void PictureRequest::FinishAll()
{
    // The wait has to come first, so that a single Deliver picks up every result.
    PictureLoader::Get().WaitDecoded();
    PictureLoader::Get().Deliver();
}

void PictureRequest::WaitDecoded()
{
    PictureLoader::Get().WaitDecoded();
}

size_t PictureRequest::Pending()
{
    return PictureLoader::Get().Pending();
}

size_t PictureRequest::DecodedFromCompressedAlive()
{
    return decodedFromCompressedAlive.load(std::memory_order_relaxed);
}

} // namespace velmora
