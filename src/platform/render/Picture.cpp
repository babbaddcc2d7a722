#include "platform/render/Picture.h"

#include <stb/stb_image.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora
{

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
    unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    if (!data)
    {
        outcome = PictureOutcome::NotPicture;
        return nullptr;
    }
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->pixels.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(data);
    outcome = PictureOutcome::Loaded;
    return picture;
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

    void Enqueue(std::shared_ptr<PictureRequest> request, std::filesystem::path file)
    {
#ifdef __EMSCRIPTEN__
        // The page runs on one thread: Deliver decodes the waiting pictures, a few each frame.
        waiting.push_back({std::move(request), std::move(file), nullptr, PictureOutcome::Missing});
        ++pending;
        return;
#endif
        {
            std::lock_guard lock(mutex);
            if (!worker.joinable())
                worker = std::thread([this] { Work(); });
            waiting.push_back({std::move(request), std::move(file), nullptr, PictureOutcome::Missing});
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
            job.request->outcome = job.outcome;
            job.request->done = true;
        }
    }

    void WaitDecoded()
    {
#ifdef __EMSCRIPTEN__
        DecodeWaiting(std::chrono::hours(1));
#endif
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return waiting.empty() && !busy; });
    }

    size_t Pending()
    {
        std::lock_guard lock(mutex);
        return pending;
    }

private:
    struct Job
    {
        std::shared_ptr<PictureRequest> request;
        std::filesystem::path file;
        std::shared_ptr<const Picture> picture;
        PictureOutcome outcome;
    };

#ifdef __EMSCRIPTEN__
    // Decodes waiting pictures until the budget is spent (at least one).
    void DecodeWaiting(std::chrono::steady_clock::duration budget)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!waiting.empty() && std::chrono::steady_clock::now() - start < budget)
        {
            Job job = std::move(waiting.front());
            waiting.pop_front();
            job.picture = DecodePictureFile(job.file, job.outcome);
            finished.push_back(std::move(job));
            finishedCount.fetch_add(1, std::memory_order_release);
        }
    }
#endif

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
            busy = true;
            lock.unlock();
            job.picture = DecodePictureFile(job.file, job.outcome);
            lock.lock();
            busy = false;
            finished.push_back(std::move(job));
            finishedCount.fetch_add(1, std::memory_order_release);
            if (waiting.empty())
                idle.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> waiting;
    std::deque<Job> finished;
    std::atomic<size_t> finishedCount{0};
    size_t pending = 0;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};

std::shared_ptr<PictureRequest> PictureRequest::Start(const std::filesystem::path& assetRoot, const std::string& path)
{
    auto request = std::make_shared<PictureRequest>();
    request->path = path;
    PictureLoader::Get().Enqueue(request, assetRoot / (path + ".png"));
    return request;
}

void PictureRequest::DeliverFinished()
{
    PictureLoader::Get().Deliver();
}

void PictureRequest::FinishAll()
{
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

} // namespace velmora
