#pragma once
// SOURCE_DATE_EPOCH (the reproducible-builds convention): when set, outputs
// are dated with it instead of the clock, so that two runs over one input
// write the same bytes.
#include <ctime>
#include <optional>
#include <string>

namespace druvin {

constexpr const char *SourceDateVariable = "SOURCE_DATE_EPOCH";
// 9999-12-31 23:59:59 UTC: dates keep four-digit years.
constexpr std::time_t LatestSourceDate = 253402300799;

// The time `value` (the variable's text; nullptr or empty: unset) gives, or
// none. False with a reason naming the variable when it is not a plain whole
// number of seconds since 1970 from 0 to LatestSourceDate.
bool parseSourceDate(const char *value, std::optional<std::time_t> &epoch, std::string &error);
// The same for the process's environment.
bool sourceDateFromEnvironment(std::optional<std::time_t> &epoch, std::string &error);

// "YYYY-MM-DDThh:mm:ssZ", in UTC.
std::string isoUtc(std::time_t seconds);

} // namespace druvin
