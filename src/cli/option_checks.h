#pragma once
// The checks of option values that CLI11 runs as it parses, each refusing in
// the program's own words; and the reading of --threshold once parsed.
#include <string>
#include <vector>

#include "core/thresholds.h"

namespace CLI {
class Validator;
} // namespace CLI

namespace druvin::cli {

constexpr const char *SeparatorOption = "--decimal-separator";

// Why an empty value is refused; the parse's error is recognised by it.
extern const char *const EmptyRefused;

// A CLI11 validator whose refusal reads as the program's other messages do:
// the value as given, then why.
CLI::Validator refusing(const CLI::Validator &check, const std::string &why);

// A number as the record files write it, with '.', passed on in plain form.
CLI::Validator plainNumber();

// A text printed on the certificate: UTF-8, as the PDF holds it.
CLI::Validator utf8Text();

CLI::Validator nonEmpty();

// A verdict, passed on as the table holds it: Windows-1251, one line.
CLI::Validator verdictText();

// The decimal separator, passed on as a Windows-1251 byte.
CLI::Validator separatorByte();

// --threshold N or WL=N, as given, read in order; throws UsageError.
void readThresholds(const std::vector<std::string> &texts, Thresholds &thresholds);

} // namespace druvin::cli
