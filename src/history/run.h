#pragma once
// One run: a completed block from a tester, with where, when and by whom it
// was taken. Runs are kept once and never changed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace druvin::history {

struct Tester {
    std::string description; // the bridge's description
    std::string serial;
    std::string port; // the device file
};

enum class Source { Cli, Window };

// A record as the block holds it: an occupied slot.
struct RunRecord {
    int slot = 0;         // 1..SlotCount
    int wavelengthNm = 0;
    // The power in whole hundredths of a dBm, as the record file writes
    // it; none when the reading is above the tester's range.
    std::optional<int> powerHundredths;

    bool operator==(const RunRecord &o) const
    {
        return slot == o.slot && wavelengthNm == o.wavelengthNm && powerHundredths == o.powerHundredths;
    }
};

// The longest free text (station, operator, tester description) a run
// takes, in bytes: escaped for the central server it stays well inside
// what its indexes can hold.
constexpr std::size_t MaxFreeTextBytes = 256;

// TEXT cut to MaxFreeTextBytes, never inside a UTF-8 character.
std::string boundedFreeText(std::string text);

struct Run {
    std::string id; // a UUID, lower-case text
    // ISO 8601 with the UTC offset, e.g. 2026-12-17T09:14:03.120+03:00.
    std::string startedAt, endedAt;
    // Free texts, kept byte for byte.
    std::string station;
    std::optional<std::string> operatorName;
    Tester tester;
    std::string program, version;
    Source source = Source::Cli;
    // The memory block as received (BlockLength bytes).
    std::vector<std::uint8_t> block;
    // The decimal separator the download wrote its numbers with.
    char decimalSeparator = '.';

    // Filled by the store: the block's records (load only) and their count.
    std::vector<RunRecord> records;
    long long recordCount = 0;
};

const char *sourceText(Source source); // "cli" or "window"
std::optional<Source> sourceFrom(const std::string &text);

} // namespace druvin::history
