#pragma once

#include "HighscoreStore.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora
{

// Group commit: uploads from any thread queue up while the store commits the previous batch, and the next
// batch takes all of them (up to MAX_BATCH) into one transaction with one durable commit. Each upload's
// callback runs after that commit (with nullopt when the batch failed), on a thread of its own, so that
// the next commit starts while the answers of the last one go out.
class GroupCommit
{
public:
    static constexpr std::size_t MAX_BATCH = 4096;
    using Done = std::function<void(std::optional<HighscoreStore::Stored>)>;

    explicit GroupCommit(std::unique_ptr<HighscoreStore> store);
    // Commits what was submitted, then stops.
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    void Submit(HighscoreEntry entry, Done done);

private:
    struct Upload
    {
        HighscoreEntry entry;
        Done done;
    };

    struct Answer
    {
        Done done;
        std::optional<HighscoreStore::Stored> stored;
    };

    void CommitLoop();
    void AnswerLoop();

    std::unique_ptr<HighscoreStore> store;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Upload> pending;
    bool stopping = false;
    std::mutex answersMutex; // apart from the uploads', so that answering never holds up a Submit()
    std::vector<Answer> answers; // committed, not yet answered
    std::condition_variable answersWaiting;
    bool committed = false; // the committer has ended: answer what is left, then end
    std::thread committer;
    std::thread answerer;
};

} // namespace velmora
