#include "GroupCommit.h"

#include "platform/log/Log.h"

namespace velmora
{

GroupCommit::GroupCommit(std::unique_ptr<HighscoreStore> store)
    : store(std::move(store))
{
    committer = std::thread([this] { CommitLoop(); });
    answerer = std::thread([this] { AnswerLoop(); });
}

GroupCommit::~GroupCommit()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    committer.join();
    {
        std::lock_guard lock(answersMutex);
        committed = true;
    }
    answersWaiting.notify_one();
    answerer.join();
}

void GroupCommit::Submit(HighscoreEntry entry, Done done)
{
    {
        std::lock_guard lock(mutex);
        pending.push_back({std::move(entry), std::move(done)});
    }
    wake.notify_one();
}

void GroupCommit::CommitLoop()
{
    std::vector<Upload> batch;
    std::vector<HighscoreEntry> entries;
    for (;;)
    {
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !pending.empty(); });
            if (pending.empty())
                return;
            const std::size_t count = std::min(pending.size(), MAX_BATCH);
            batch.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.begin() + count));
            pending.erase(pending.begin(), pending.begin() + count);
        }
        entries.clear();
        for (Upload& upload : batch)
            entries.push_back(std::move(upload.entry));
        std::vector<HighscoreStore::Stored> stored;
        try
        {
            stored = store->AddBatch(entries);
        }
        catch (const std::exception& error)
        {
            log::Error(std::string("uploads not stored: ") + error.what());
        }
        {
            std::lock_guard lock(answersMutex);
            for (std::size_t i = 0; i < batch.size(); ++i)
                answers.push_back({std::move(batch[i].done),
                                   stored.empty() ? std::nullopt : std::optional(std::move(stored[i]))});
        }
        answersWaiting.notify_one();
        batch.clear();
    }
}

void GroupCommit::AnswerLoop()
{
    std::vector<Answer> taken;
    for (;;)
    {
        {
            std::unique_lock lock(answersMutex);
            answersWaiting.wait(lock, [this] { return committed || !answers.empty(); });
            if (answers.empty())
                return;
            taken.swap(answers);
        }
        for (Answer& answer : taken)
            answer.done(std::move(answer.stored));
        taken.clear();
    }
}

} // namespace velmora
