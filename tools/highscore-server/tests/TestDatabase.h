#pragma once

#include "support/TempFolder.h"

#include <cstdint>
#include <string>

namespace velmora::test
{

// A fresh, empty database for one test: a SQLite file in a temporary folder, or a schema of its own on the
// PostgreSQL server named by VELMORA_TEST_POSTGRESQL (a postgresql:// URI; the schema is dropped again).
// Raw SQL reaches it without the store, so tests check what is really stored.
class TestDatabase
{
public:
    enum class Kind
    {
        Sqlite,
        Postgres,
    };

    // Whether the kind can run here; PostgreSQL needs VELMORA_TEST_POSTGRESQL.
    static bool Available(Kind kind);
    static const char* Name(Kind kind);

    explicit TestDatabase(Kind kind);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // What the store and the server's --db take.
    const std::string& Location() const { return location; }
    // Runs statements; throws std::runtime_error on failure.
    void Execute(const std::string& sql) const;
    // The first column of the first row, as an integer (or as text for Text()).
    std::int64_t Integer(const std::string& sql) const;
    std::string Text(const std::string& sql) const;

private:
    Kind kind;
    TempFolder folder;
    std::string schema;
    std::string location;
};

} // namespace velmora::test
