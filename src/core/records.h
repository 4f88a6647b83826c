#pragma once
// The record text file: 11 lines per data row (columns 0..10), Windows-1251,
// CR LF, no header.
#include <string>
#include <string_view>

#include "core/table.h"

namespace druvin {

std::string serializeRecords(const Table &table);
// The same into `out`, replacing what it held (its storage used again).
void serializeRecords(const Table &table, std::string &out);

// Replaces the table's rows with the file's groups of 11 lines; a last group
// cut short is completed with empty texts. Marker untouched.
void parseRecords(std::string_view data, Table &table);

// The same rows appended to `rows` (none for an empty text).
void parseRecordRows(std::string_view data, RowArena &rows);

} // namespace druvin
