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
// callback runs on the committing thread after that commit, or with nullopt when the batch failed.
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

    void CommitLoop();

    std::unique_ptr<HighscoreStore> store;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Upload> pending;
    bool stopping = false;
    std::thread committer;
};

} // namespace velmora
