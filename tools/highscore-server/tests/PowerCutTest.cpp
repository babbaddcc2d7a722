// A power cut, simulated below SQLite: a VFS that passes everything to the real one and keeps, beside every
// file, the image the disk would hold after a power loss, made only of the writes a sync has covered. At a
// random moment the power goes; the images become the files, and every upload answered before that moment
// must be in them, in a whole database.
#include "GroupCommit.h"
#include "SqliteHighscoreStore.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace velmora
{
namespace
{

// The disk as it would be found after the cut, for every file the VFS opened.
class Disk
{
public:
    struct Image
    {
        std::string durable; // what survives
        std::vector<std::pair<std::int64_t, std::string>> pending; // writes since the last sync (offset, bytes)
        std::int64_t truncatedTo = -1; // a pending truncation
    };

    std::mutex mutex;
    std::map<std::string, Image> images;
    bool cut = false;
    // With a random subset of the unsynced writes kept too: a disk may have written some of them, in any order.
    bool keepSomePending = false;
    std::mt19937 random{1};

    void Cut()
    {
        std::lock_guard lock(mutex);
        cut = true;
        if (!keepSomePending)
            return;
        for (auto& [path, image] : images)
            for (const auto& [offset, bytes] : image.pending)
                if (random() % 2)
                    Apply(image, offset, bytes);
    }

    static void Apply(Image& image, std::int64_t offset, const std::string& bytes)
    {
        if (image.durable.size() < static_cast<std::size_t>(offset) + bytes.size())
            image.durable.resize(static_cast<std::size_t>(offset) + bytes.size());
        std::memcpy(image.durable.data() + offset, bytes.data(), bytes.size());
    }
};

Disk* disk = nullptr;
sqlite3_vfs* real = nullptr;

struct CutFile
{
    sqlite3_file base;
    sqlite3_file* inner;
    std::string path; // empty for files nobody opens again (temporary ones)
};

sqlite3_file* Inner(sqlite3_file* file)
{
    return reinterpret_cast<CutFile*>(file)->inner;
}

int Close(sqlite3_file* file)
{
    const int result = Inner(file)->pMethods->xClose(Inner(file));
    reinterpret_cast<CutFile*>(file)->path.~basic_string();
    return result;
}

int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    return Inner(file)->pMethods->xRead(Inner(file), data, amount, offset);
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    auto* cut = reinterpret_cast<CutFile*>(file);
    if (!cut->path.empty())
    {
        std::lock_guard lock(disk->mutex);
        if (!disk->cut)
            disk->images[cut->path].pending.emplace_back(offset, std::string(static_cast<const char*>(data), amount));
    }
    return Inner(file)->pMethods->xWrite(Inner(file), data, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    auto* cut = reinterpret_cast<CutFile*>(file);
    if (!cut->path.empty())
    {
        std::lock_guard lock(disk->mutex);
        if (!disk->cut)
            disk->images[cut->path].truncatedTo = size;
    }
    return Inner(file)->pMethods->xTruncate(Inner(file), size);
}

int Sync(sqlite3_file* file, int flags)
{
    const int result = Inner(file)->pMethods->xSync(Inner(file), flags);
    auto* cut = reinterpret_cast<CutFile*>(file);
    if (result == SQLITE_OK && !cut->path.empty())
    {
        // Everything written to this file before the sync is on the disk now.
        std::lock_guard lock(disk->mutex);
        Disk::Image& image = disk->images[cut->path];
        if (!disk->cut)
        {
            for (const auto& [offset, bytes] : image.pending)
                Disk::Apply(image, offset, bytes);
            if (image.truncatedTo >= 0)
                image.durable.resize(static_cast<std::size_t>(image.truncatedTo));
            image.pending.clear();
            image.truncatedTo = -1;
        }
    }
    return result;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) { return Inner(file)->pMethods->xFileSize(Inner(file), size); }
int Lock(sqlite3_file* file, int level) { return Inner(file)->pMethods->xLock(Inner(file), level); }
int Unlock(sqlite3_file* file, int level) { return Inner(file)->pMethods->xUnlock(Inner(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out)
{
    return Inner(file)->pMethods->xCheckReservedLock(Inner(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument)
{
    return Inner(file)->pMethods->xFileControl(Inner(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return Inner(file)->pMethods->xSectorSize(Inner(file)); }
int DeviceCharacteristics(sqlite3_file* file)
{
    return Inner(file)->pMethods->xDeviceCharacteristics(Inner(file));
}
// The shared memory index is rebuilt from the log after a crash: it passes through as it is.
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
{
    return Inner(file)->pMethods->xShmMap(Inner(file), page, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return Inner(file)->pMethods->xShmLock(Inner(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Inner(file)->pMethods->xShmBarrier(Inner(file)); }
int ShmUnmap(sqlite3_file* file, int remove) { return Inner(file)->pMethods->xShmUnmap(Inner(file), remove); }

const sqlite3_io_methods METHODS = {
    2,        Close,        Read,     Write,     Truncate,  Sync,  FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr, nullptr,
};

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* cut = reinterpret_cast<CutFile*>(file);
    cut->inner = reinterpret_cast<sqlite3_file*>(cut + 1);
    new (&cut->path) std::string(name ? name : "");
    if (!(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)))
        cut->path.clear();
    const int result = real->xOpen(real, name, cut->inner, flags, outFlags);
    if (result != SQLITE_OK)
    {
        cut->path.~basic_string();
        file->pMethods = nullptr;
        return result;
    }
    if (!cut->path.empty())
    {
        // A file opened for the first time is on the disk as it is now.
        std::lock_guard lock(disk->mutex);
        if (!disk->images.contains(cut->path))
            disk->images[cut->path].durable = ReadWholeFile(cut->path);
    }
    file->pMethods = &METHODS;
    return SQLITE_OK;
}

// The VFS of the real disk with the files above.
class PowerCutVfs
{
public:
    PowerCutVfs()
    {
        real = sqlite3_vfs_find(nullptr);
        vfs = *real;
        vfs.zName = "velmora-power-cut";
        vfs.szOsFile = static_cast<int>(sizeof(CutFile)) + real->szOsFile;
        vfs.xOpen = Open;
        vfs.pNext = nullptr;
        sqlite3_vfs_register(&vfs, 1);
    }
    ~PowerCutVfs()
    {
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real, 1);
    }

private:
    sqlite3_vfs vfs{};
};

std::string Query(const std::string& file, const std::string& sql)
{
    sqlite3* database = nullptr;
    std::string value;
    // The real disk: what is checked is what the cut left.
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE, real->zName) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return value;
}

TEST(PowerCutTest, EveryAnsweredUploadSurvivesAPowerCutAtAnyMomentAndTheFileStaysWhole)
{
    constexpr int CUTS = 24;
    const test::TempFolder folder;
    const PowerCutVfs vfs;
    std::mt19937 random(7);
    std::set<std::string> answeredEver;
    std::int64_t uploadsSent = 0;
    std::string file = (folder.Path() / "cut0.sqlite").string();
    for (int cut = 0; cut < CUTS; ++cut)
    {
        SCOPED_TRACE("power cut " + std::to_string(cut));
        Disk thisDisk;
        thisDisk.keepSomePending = cut % 2 == 1;
        thisDisk.random.seed(static_cast<unsigned>(random()));
        disk = &thisDisk;
        const std::size_t cutAfter = random() % 400; // answers before the power goes
        std::vector<std::string> answered;
        {
            // Small checkpoints, so that cuts fall into them too.
            GroupCommit commits(std::make_unique<SqliteHighscoreStore>(
                file, HighscoreStore::Settings{.callTimeout = std::chrono::milliseconds(5000), .checkpointPages = 8}));
            std::mutex mutex;
            std::condition_variable done;
            std::size_t finished = 0;
            constexpr std::size_t UPLOADS = 500;
            for (std::size_t i = 0; i < UPLOADS; ++i)
            {
                HighscoreStore::Upload upload{{"Cut" + std::to_string(uploadsSent), static_cast<std::int64_t>(random() % 5000), 1}, {}};
                std::memcpy(upload.key.data(), &uploadsSent, sizeof uploadsSent);
                upload.key[15] = static_cast<unsigned char>(cut);
                ++uploadsSent;
                commits.Submit(std::move(upload), [&](const GroupCommit::Outcome& outcome) {
                    {
                        // The answer leaves now; if the power is still on, the client has it.
                        std::lock_guard diskLock(thisDisk.mutex);
                        if (!thisDisk.cut && outcome.kind == GroupCommit::Outcome::Kind::Stored)
                        {
                            answered.push_back(outcome.stored.identifier);
                            if (answered.size() > cutAfter)
                                thisDisk.cut = true;
                        }
                    }
                    std::lock_guard lock(mutex);
                    ++finished;
                    done.notify_one();
                });
            }
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished == UPLOADS; });
        }
        thisDisk.Cut(); // for the pending writes kept, where asked
        // The machine comes back with what the disk held: the images become the files of a new folder.
        const std::string next = (folder.Path() / ("cut" + std::to_string(cut + 1) + ".sqlite")).string();
        for (const auto& [path, image] : thisDisk.images)
        {
            const std::string suffix = path.substr(file.size());
            std::ofstream out(next + suffix, std::ios::binary);
            out.write(image.durable.data(), static_cast<std::streamsize>(image.durable.size()));
        }
        disk = nullptr;
        file = next;

        ASSERT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
        answeredEver.insert(answered.begin(), answered.end());
        std::string list;
        for (const std::string& identifier : answeredEver)
            list += (list.empty() ? "'" : ", '") + identifier + "'";
        ASSERT_EQ(Query(file, "SELECT COUNT(*) FROM highscores WHERE identifier IN (" + list + ")"),
                  std::to_string(answeredEver.size()))
            << "every answered upload is there";
    }
    EXPECT_GT(answeredEver.size(), static_cast<std::size_t>(CUTS));
}

} // namespace
} // namespace velmora
