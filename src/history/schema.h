#pragma once
// The history's tables, versioned by PRAGMA user_version and brought up to
// date by a list of steps, one per version.
#include <string>

struct sqlite3;

namespace druvin::history {

// The version this program writes.
constexpr int SchemaVersion = 2;

// The file's version (0 for a new, empty file).
int schemaVersion(sqlite3 *db, const std::string &file);

// Refuses a file of a newer version than SchemaVersion, naming both.
void requireKnownVersion(int version, const std::string &file);

// Brings the file to SchemaVersion in one transaction that takes the write
// lock first, so that programs opening a new file at once make it once.
void migrate(sqlite3 *db, const std::string &file);

} // namespace druvin::history
