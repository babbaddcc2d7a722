#pragma once

#include "HighscoreEntry.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora
{

// The entries in one SQLite file. Safe to use from many threads: one connection behind a mutex, each
// Add() one transaction, and a busy timeout for other processes reading the file.
class HighscoreStore
{
public:
    struct Stored
    {
        std::int64_t rank = 0; // 1 + entries with a strictly higher population
        std::string identifier;
    };

    // Creates the file and table when missing; throws std::runtime_error when the file cannot be used.
    explicit HighscoreStore(const std::filesystem::path& file);
    ~HighscoreStore();
    HighscoreStore(const HighscoreStore&) = delete;
    HighscoreStore& operator=(const HighscoreStore&) = delete;

    // Stores the entry under a new random identifier and ranks it; throws std::runtime_error on failure.
    Stored Add(const HighscoreEntry& entry);

private:
    void Execute(const char* sql);
    [[noreturn]] void Fail(const char* what);

    std::mutex mutex;
    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* rank = nullptr;
};

} // namespace velmora
