#include "core/c_locale_scope.h"

namespace druvin {

namespace {

locale_t cLocale()
{
    // Made once and kept for the process: it is never freed while in use.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

} // namespace

CLocaleScope::CLocaleScope()
{
    if (const locale_t c = cLocale())
        previous_ = ::uselocale(c);
}

CLocaleScope::~CLocaleScope()
{
    if (previous_)
        (void)::uselocale(previous_);
}

} // namespace druvin
