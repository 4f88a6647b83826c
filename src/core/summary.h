#pragma once
// Counts and power figures of the records, per wavelength and in total, and
// the two forms they are handed out in: JSON and a table for people.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/grading.h"
#include "core/table.h"

namespace druvin {

struct PowerSummary {
    long long records = 0;   // rows with a power
    long long overRange = 0; // of them, OverRangeText
    long long graded = 0;    // of the rows with a number for power, those whose deviation is a number
    long long pass = 0;      // deviation >= 0
    long long fail = 0;      // deviation < 0
    // Over the powers that are numbers; none when there is none. The mean is
    // the exact mean of the powers as written, to the nearest double.
    std::optional<double> minDbm, meanDbm, maxDbm;
    // The lowest and highest power as the records write them (Windows-1251).
    std::string minText, maxText;
    // The exact mean rounded half away from zero to the hundredth, in whole
    // hundredths ("-2200" for -22.00); empty when there is no mean.
    std::string meanHundredths;
};

struct WavelengthSummary {
    // The group's key (wavelengthKey): "1550" for every cell naming 1550 nm,
    // else the cell itself (Windows-1251).
    std::string wavelength;
    std::optional<int> nm; // the wavelength, when the cells name one
    PowerSummary power;
};

struct Summary {
    // Ascending: wavelengths by value, then other cells by their bytes.
    std::vector<WavelengthSummary> wavelengths;
    PowerSummary total;

    // Where the group of a row with this wavelength cell stands in
    // `wavelengths`; none when no row of that group was summed.
    std::optional<std::size_t> groupOf(std::string_view wavelengthCell) const;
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
    // `table` above it are counted. A row's verdict counts only when its
    // power is a number: a deviation beside no measurement grades nothing.
    GradeOutcome add(const Table &table);
    Summary summary() const;

private:
    struct Group;
    Group &groupFor(std::string_view wavelength);

    char separator_;
    std::vector<Group> groups_; // [0] is the total
    std::unordered_map<int, std::size_t> byWavelength_;
    std::unordered_map<std::string, std::size_t> byText_;
    // The cell found last: rows of one wavelength come in runs.
    std::string lastCell_;
    std::size_t last_ = 0;
};

// The whole table at once.
bool summarize(const Table &table, char decimalSeparator, Summary &out, GradeOutcome &outcome);

// The mean (there must be one) as people read it: to the hundredth of a
// dBm, as the tester measures, always with two decimals ("-21,20"); in the
// general format from 1e15 on, where hundredths mean nothing.
std::string meanText(const PowerSummary &power, char decimalSeparator);

// {"wavelengths": [{"wavelength_nm": …, "records": …, …}, …], "total": {…}}
// and a line end: numbers as JSON numbers (the mean as meanText writes it),
// null where there is no value. A wavelength cell that names no wavelength
// is a JSON string, an empty one null.
std::string summaryJson(const Summary &summary, char decimalSeparator);

// The figures of summaryJson's objects, without the braces: "\"records\": …".
std::string summaryJsonFields(const PowerSummary &power, char decimalSeparator);

// An aligned table (UTF-8), one line per wavelength and one for the total,
// the cells escaped so that none can act on a terminal.
std::string summaryText(const Summary &summary, char decimalSeparator);

} // namespace druvin
