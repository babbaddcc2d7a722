/*
 * Ranks a batch in memory and stores it in one transaction, keeping the two in step. Write()
 * begins the transaction, which first brings the memory up to date, ranks each upload against the
 * counts while adding it to them, then inserts and commits. If a step fails, the additions are
 * taken back and the transaction is rolled back; if others' entries got in between, the whole
 * round runs again. The databases supply the steps, and this base class owns their order and the
 * undoing.
 */
#include "HighscoreStore.h"

#include "PostgresHighscoreStore.h"
#include "SqliteHighscoreStore.h"

#include <openssl/rand.h>

#include <cstring>

namespace velmora
{

std::string FormatIdentifier(const Identifier& identifier)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < identifier.size(); ++i)
    {
        // Hyphens go in before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits: 32
        // digits and 4 hyphens make the 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += HEX[identifier[i] >> 4];
        text += HEX[identifier[i] & 15];
    }
    return text;
}

bool ParseIdentifier(std::string_view text, Identifier& identifier)
{
    // With the length fixed at 36, the reads below cannot run past the end. Only lowercase digits
    // are accepted, as FormatIdentifier() writes them. After a false return the identifier may be
    // partly overwritten.
    if (text.size() != 36)
        return false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < identifier.size(); ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            if (text[at++] != '-')
                return false;
        }
        int value = 0;
        for (int half = 0; half < 2; ++half)
        {
            const char c = text[at++];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        identifier[i] = static_cast<unsigned char>(value);
    }
    return true;
}

std::vector<Identifier> NewIdentifiers(std::size_t count)
{
    std::vector<Identifier> identifiers(count);
    // The arrays lie one after another in the vector, so one call fills them all. A count of zero
    // is kept out because there is no first element to point at.
    if (count > 0 && RAND_bytes(identifiers[0].data(), static_cast<int>(count * sizeof(Identifier))) != 1)
        throw std::runtime_error("no random bytes for identifiers");
    for (Identifier& identifier : identifiers)
    {
        // Only the marked bits change: B7 becomes 47 here, and D3 becomes 93 in byte 8. The other
        // 122 bits stay random.
        identifier[6] = static_cast<unsigned char>((identifier[6] & 0x0F) | 0x40); // version 4
        identifier[8] = static_cast<unsigned char>((identifier[8] & 0x3F) | 0x80); // RFC 4122 variant
    }
    return identifiers;
}

std::size_t RecentUploads::KeyHash::operator()(const RequestKey& key) const
{
    std::size_t hash;
    std::memcpy(&hash, key.data(), sizeof hash); // a digest already
    return hash;
}

const RecentUploads::Made* RecentUploads::Find(const RequestKey& key) const
{
    // Age is not looked at here; old entries leave in Add(). The pointer holds until its entry is
    // removed.
    const auto found = made.find(key);
    return found == made.end() ? nullptr : &found->second;
}

void RecentUploads::Add(const RequestKey& key, const Made& entry, std::int64_t createdAt, std::int64_t now)
{
    const std::int64_t oldest = now - WINDOW.count();
    // Stops at the first entry young enough, so it relies on the oldest standing in front. With
    // now at 1600 the limit is 1000: an entry made at 1000 stays, one made at 999 goes. A full
    // list gives up its oldest to make room.
    while (!order.empty() && (order.front().first < oldest || order.size() >= MAX_KEPT))
    {
        made.erase(order.front().second);
        order.pop_front();
    }
    // A key already present keeps its first entry and gets no second place in the order, so map
    // and order always hold the same keys.
    if (createdAt < oldest || !made.emplace(key, entry).second)
        return;
    order.emplace_back(createdAt, key);
}

void RecentUploads::Remove(const RequestKey& key)
{
    if (made.erase(key) == 0)
        return;
    // Only the batch just added is removed, so the key sits at the back.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (it->second == key)
        {
            // A reverse iterator's base() points one element further on, so it is advanced once to
            // erase the element found.
            order.erase(std::next(it).base());
            return;
        }
}

void RecentUploads::Clear()
{
    made.clear();
    order.clear();
}

bool HighscoreStore::IsPostgresLocation(const std::string& location)
{
    // The comparison is case-sensitive, and Open() takes whatever does not match as the name of a
    // SQLite file.
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<HighscoreStore> HighscoreStore::Open(const std::string& location, const Settings& settings)
{
    if (IsPostgresLocation(location))
        return std::make_unique<PostgresHighscoreStore>(location, settings);
    return std::make_unique<SqliteHighscoreStore>(location, settings);
}

std::int64_t HighscoreStore::Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void HighscoreStore::Learn(std::int64_t population, const RequestKey* key, std::string_view identifier,
                           std::int64_t createdAt)
{
    // The entry counts for ranking in any case; without a key or a readable identifier it just
    // cannot be matched to a resent upload.
    ranks.Add(population, 1);
    Identifier parsed;
    if (key && ParseIdentifier(identifier, parsed))
        recent.Add(*key, {parsed, population}, createdAt, Now());
}

void HighscoreStore::ForgetAll()
{
    ranks.Clear();
    recent.Clear();
}

std::size_t HighscoreStore::MemoryBytes() const
{
    // An estimate: with 16 bytes of key, 24 of answer and the flat 64, a full list of 262,144
    // uploads counts as 26 MiB.
    return ranks.MemoryBytes() + recent.Size() * (sizeof(RequestKey) + sizeof(RecentUploads::Made) + 64);
}

std::vector<HighscoreStore::Stored> HighscoreStore::Write(std::span<const Upload> uploads)
{
    if (uploads.empty())
        return {};
    for (const Upload& upload : uploads)
        if (upload.entry.population < 0 || upload.entry.population >= RankTree::LIMIT)
            throw Failure("population out of the counted range", false);

    // Runs a step; on any error puts things back and throws it as a Failure.
    const auto guarded = [](auto step, auto putBack) {
        // A Failure passes on unchanged and keeps its word on whether the outcome is known; other
        // standard exceptions become "not stored". Stale is neither, so it leaves without
        // putBack() having run.
        try
        {
            step();
        }
        catch (const Failure&)
        {
            putBack();
            throw;
        }
        catch (const std::exception& error)
        {
            putBack();
            throw Failure(error.what(), false);
        }
    };
    // Drawn once, before the loop, so a batch that is ranked again keeps its identifiers.
    const std::vector<Identifier> identifiers = NewIdentifiers(uploads.size());
    for (;;)
    {
        guarded([&] { Begin(); }, [&] { Rollback(); });
        const std::int64_t now = Now();
        std::vector<Stored> stored(uploads.size());
        std::vector<std::size_t> fresh;
        fresh.reserve(uploads.size());
        // Each upload sees the ones before it. With only 900 stored, a batch of 850, 1000, 850
        // gets the ranks 2, 1 and 3. A key that comes twice in one batch is found the second time
        // and stored once.
        for (std::size_t i = 0; i < uploads.size(); ++i)
        {
            const std::int64_t population = uploads[i].entry.population;
            if (const RecentUploads::Made* before = recent.Find(uploads[i].key))
            {
                stored[i] = {1 + ranks.Above(before->population), FormatIdentifier(before->identifier), true};
                continue;
            }
            stored[i] = {1 + ranks.Above(population), FormatIdentifier(identifiers[i]), false};
            ranks.Add(population, 1);
            recent.Add(uploads[i].key, {identifiers[i], population}, now, now);
            fresh.push_back(i);
        }
        const auto undo = [&] {
            // Only fresh uploads changed the memory, so only they are taken back; repeated ones
            // added nothing.
            for (const std::size_t i : fresh)
            {
                ranks.Add(uploads[i].entry.population, -1);
                recent.Remove(uploads[i].key);
            }
            Rollback();
        };
        try
        {
            guarded(
                [&] {
                    // A batch of nothing but repeats inserts nothing, yet still commits to end the
                    // transaction that Begin() opened.
                    if (!fresh.empty())
                        Insert(uploads, fresh, identifiers, now);
                    Commit();
                },
                undo);
            return stored;
        }
        catch (const Stale&)
        {
            // The memory still holds this round's additions, so they must go before the next
            // Begin() learns the others' entries and all ranks are worked out anew.
            undo();
        }
    }
}

std::vector<HighscoreStore::Stored> HighscoreStore::AddBatch(std::span<const Upload> uploads)
{
    std::vector<Stored> stored = Write(uploads);
    // If this throws, the batch is already committed and remembered, so sending it again finds the
    // entries instead of adding more.
    Sync();
    return stored;
}

} // namespace velmora
