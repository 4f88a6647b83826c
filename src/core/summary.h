#pragma once
// Counts and power figures of the records, per wavelength and in total, and
// the two forms they are handed out in: JSON and a table for people.
#include <optional>
#include <string>
#include <vector>

#include "core/grading.h"
#include "core/table.h"

namespace druvin {

struct PowerSummary {
    long long records = 0;   // rows with a power
    long long overRange = 0; // of them, OverRangeText
    long long graded = 0;    // rows whose deviation is a number
    long long pass = 0;      // deviation >= 0
    long long fail = 0;      // deviation < 0
    // Over the powers that are numbers; none when there is none.
    std::optional<double> minDbm, meanDbm, maxDbm;
    // The lowest and highest power as the records write them (Windows-1251).
    std::string minText, maxText;
};

struct WavelengthSummary {
    std::string wavelength; // the wavelength cell (Windows-1251)
    PowerSummary power;
};

struct Summary {
    // Ascending: numbers by value, then other texts by their bytes.
    std::vector<WavelengthSummary> wavelengths;
    PowerSummary total;
};

// Gathers a summary over tables handed in one after another (the batches of
// a record file), so no more than one batch need be held.
class SummaryBuilder {
public:
    explicit SummaryBuilder(char decimalSeparator);
    ~SummaryBuilder();
    SummaryBuilder(const SummaryBuilder &) = delete;
    SummaryBuilder &operator=(const SummaryBuilder &) = delete;

    // Adds the data rows of `table`. Fails, as grading does, at the first
    // power that is neither empty, OverRangeText nor a number; the rows of
    // `table` above it are counted.
    GradeOutcome add(const Table &table);
    Summary summary() const;

private:
    struct Group;
    Group &groupFor(std::string_view wavelength);

    char separator_;
    std::vector<Group> groups_;
    std::size_t last_ = 0; // the group found last: rows of one wavelength come in runs
};

// The whole table at once.
bool summarize(const Table &table, char decimalSeparator, Summary &out, GradeOutcome &outcome);

// The mean as people read it: to the hundredth of a dBm, as the tester
// measures, always with two decimals ("-21,20").
std::string meanText(double meanDbm, char decimalSeparator);

// {"wavelengths": [{"wavelength_nm": …, "records": …, …}, …], "total": {…}}
// and a line end: numbers as JSON numbers, null where there is no value. A
// wavelength cell that is not a number is a JSON string, an empty one null.
std::string summaryJson(const Summary &summary, char decimalSeparator);

// An aligned table (UTF-8), one line per wavelength and one for the total.
std::string summaryText(const Summary &summary, char decimalSeparator);

} // namespace druvin
