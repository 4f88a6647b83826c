// Random tables and thresholds make a certificate or a clear refusal, in
// bounded time: the first line holds thresholds as druvin-cli takes them
// (blank-separated), the rest is a record file.
#include "certificate/certificate.h"
#include "core/grading.h"
#include "core/records.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = "druvin-fuzz-certificate-" + std::to_string(::getpid()) + ".pdf";
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t feed = std::min(input.find('\n'), input.size());
    const std::string_view first = input.substr(0, feed);

    druvin::CertificateOptions options;
    options.decimalSeparator = size % 2 ? ',' : '.';
    options.operatorName = std::string(first.substr(0, 40));
    options.title = std::string(first.substr(0, 60));
    options.sourceName = std::string(first);
    options.dateTime = "16.12.2026 14:05";
    options.created = static_cast<std::time_t>(size);
    std::string error;
    for (std::size_t at = 0; at < first.size();) {
        const std::size_t end = std::min(first.find(' ', at), first.size());
        options.thresholds.add(first.substr(at, end - at), error); // a bad one is left out
        at = end + 1;
    }
    druvin::Table table;
    druvin::parseRecords(input.substr(std::min(feed + 1, size)), table);
    if (!options.thresholds.empty())
        druvin::gradeTable(table, options.thresholds, "P", "F", options.decimalSeparator);

    error.clear();
    const bool written = druvin::writeCertificate(table, path, options, error);
    // Either a whole file or a reason and none.
    if (written == !error.empty() || written != (::access(path.c_str(), F_OK) == 0))
        std::abort();
    ::unlink(path.c_str());
    return 0;
}
