#pragma once
// The spreadsheet library writes its numbers with the C library's printf, so
// in a process whose LC_NUMERIC is a desktop's (a decimal comma) it would put
// "-5,13" into the workbook's XML. This switches the calling thread, and only
// it, to the C locale while the scope lasts.
#include <locale.h>

namespace druvin {

class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

    // False when the C locale could not be set up (no memory); numbers may
    // then be written in the process locale.
    bool ok() const { return previous_ != nullptr; }

private:
    locale_t previous_ = nullptr;
};

} // namespace druvin
