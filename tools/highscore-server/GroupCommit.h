#pragma once

#include "HighscoreStore.h"
#include "Refusals.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora
{

// Group commit: uploads from any thread queue up while the store writes the previous batch, and the next
// batch takes all of them (up to MAX_BATCH) into one transaction. Two threads make a pipeline: the
// committer writes a batch, hands it to the syncers and goes on with the next one while a syncer makes
// the batches written so far durable with one sync and answers them. So an answer goes out only once its
// own commit is durable, and the sync of one batch overlaps the work of the next. There are SYNCERS of
// them: a batch written while one sync runs starts its own at once instead of waiting for that one.
//
// When a batch fails, its uploads are answered at once, the failure is logged as counts at most once a
// second, and the next try waits a little longer each time (up to MAX_BACKOFF), so that a database that is
// down is neither hammered nor flooding the log.
class GroupCommit
{
public:
    static constexpr std::size_t MAX_BATCH = 4096;
    static constexpr int SYNCERS = 4;
    static constexpr std::chrono::milliseconds FIRST_BACKOFF{50};
    static constexpr std::chrono::milliseconds MAX_BACKOFF{2000};

    struct Outcome
    {
        enum class Kind
        {
            Stored,
            NotStored, // certainly not stored
            Unknown, // perhaps stored: to be sent again
        };
        Kind kind = Kind::NotStored;
        HighscoreStore::Stored stored{};
    };
    using Done = std::function<void(const Outcome&)>;

    explicit GroupCommit(std::unique_ptr<HighscoreStore> store);
    // Commits what was submitted, then stops.
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    void Submit(HighscoreStore::Upload upload, Done done);

private:
    struct Written
    {
        std::vector<Done> dones;
        std::vector<HighscoreStore::Stored> stored;
    };

    void CommitLoop();
    void SyncLoop();
    void Failed(const HighscoreStore::Failure& failure, std::vector<Done>& dones);

    std::unique_ptr<HighscoreStore> store;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<HighscoreStore::Upload> pending;
    std::vector<Done> pendingDones;
    bool stopping = false;
    std::chrono::milliseconds backoff{0};

    std::mutex writtenMutex; // apart from the uploads', so that syncing never holds up a Submit()
    std::condition_variable writtenWaiting;
    std::vector<Written> written; // committed, not yet durable
    bool committed = false; // the committer has ended: sync and answer what is left, then end
    RefusalLog failures{std::chrono::milliseconds(1000), "uploads not stored"};
    std::thread committer;
    std::vector<std::thread> syncers;
};

} // namespace velmora
