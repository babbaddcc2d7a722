/*
 * Gathers uploads into batches, so that many of them share one write and one sync of the store.
 * Submit queues an upload with its callback; a single committer thread writes the batches and
 * passes them on to several syncer threads, which sync and then report Stored. The two queues have
 * a mutex each, so submitting does not wait for the disk. Callbacks run on these background
 * threads.
 */
#include "GroupCommit.h"

namespace velmora
{

// The threads start in the body, when the members they use are already initialised.
GroupCommit::GroupCommit(std::unique_ptr<HighscoreStore> store)
    : store(std::move(store))
{
    committer = std::thread([this] { CommitLoop(); });
    for (int i = 0; i < SYNCERS; ++i)
        syncers.emplace_back([this] { SyncLoop(); });
}

// The order matters: the committer first writes what is still pending and is joined, so no batch
// can follow once committed is set. The syncers then empty their queue and end.
GroupCommit::~GroupCommit()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    committer.join();
    {
        std::lock_guard lock(writtenMutex);
        committed = true;
    }
    writtenWaiting.notify_all();
    for (std::thread& syncer : syncers)
        syncer.join();
}

void GroupCommit::Submit(HighscoreStore::Upload upload, Done done)
{
    {
        std::lock_guard lock(mutex);
        // Both queues grow under one lock, so an upload and its callback keep the same index.
        pending.push_back(std::move(upload));
        pendingDones.push_back(std::move(done));
    }
    wake.notify_one();
}

void GroupCommit::Failed(const HighscoreStore::Failure& failure, std::vector<Done>& dones)
{
    failures.Note(failure.what(), "", RefusalClock::now());
    const Outcome outcome{failure.outcomeUnknown ? Outcome::Kind::Unknown : Outcome::Kind::NotStored, {}};
    for (Done& done : dones)
        done(outcome);
}

void GroupCommit::CommitLoop()
{
    std::vector<HighscoreStore::Upload> batch;
    std::vector<Done> dones;
    for (;;)
    {
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !pending.empty(); });
            // After a failure the next try waits; uploads arriving meanwhile join it.
            if (backoff.count() > 0)
                wake.wait_for(lock, backoff, [this] { return stopping; });
            // Only this thread removes uploads, so an empty queue here means that stopping is set.
            if (pending.empty())
                return;
            const std::size_t count = std::min(pending.size(), MAX_BATCH);
            batch.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.begin() + count));
            pending.erase(pending.begin(), pending.begin() + count);
            dones.assign(std::make_move_iterator(pendingDones.begin()),
                         std::make_move_iterator(pendingDones.begin() + count));
            pendingDones.erase(pendingDones.begin(), pendingDones.begin() + count);
        }
        try
        {
            std::vector<HighscoreStore::Stored> stored = store->Write(batch);
            backoff = std::chrono::milliseconds(0);
            {
                std::lock_guard lock(writtenMutex);
                written.push_back({std::move(dones), std::move(stored)});
            }
            writtenWaiting.notify_one();
        }
        catch (const HighscoreStore::Failure& failure)
        {
            // The first failure waits FIRST_BACKOFF, the next ones twice and four times that, up
            // to MAX_BACKOFF. A successful write resets it to zero.
            backoff = std::min(MAX_BACKOFF, std::max(FIRST_BACKOFF, backoff * 2));
            Failed(failure, dones);
        }
        catch (const std::exception& error)
        {
            backoff = std::min(MAX_BACKOFF, std::max(FIRST_BACKOFF, backoff * 2));
            Failed(HighscoreStore::Failure(error.what(), false), dones);
        }
        batch.clear();
        dones.clear();
    }
}

void GroupCommit::SyncLoop()
{
    std::vector<Written> taken;
    for (;;)
    {
        {
            std::unique_lock lock(writtenMutex);
            writtenWaiting.wait(lock, [this] { return committed || !written.empty(); });
            // Empty after the wait means that the committer has finished.
            if (written.empty())
                return;
            // Takes all waiting batches at once and leaves the queue empty; the sync then runs
            // without the lock.
            taken.swap(written);
        }
        // One sync covers every batch written before it.
        try
        {
            store->Sync();
            for (Written& batch : taken)
                for (std::size_t i = 0; i < batch.dones.size(); ++i)
                    batch.dones[i]({Outcome::Kind::Stored, std::move(batch.stored[i])});
        }
        catch (const HighscoreStore::Failure& failure)
        {
            for (Written& batch : taken)
                Failed(failure, batch.dones);
        }
        taken.clear();
    }
}

} // namespace velmora
