#include "gui/cp1251_validator.h"

#include "core/cp1251.h"

namespace druvin::gui {

QValidator::State Cp1251Validator::validate(QString &input, int &) const
{
    for (char32_t cp : input.toUcs4()) {
        if (cp < 0x20 || cp == 0x7F || cp1251::fromShownCodePoint(cp) < 0)
            return Invalid;
    }
    return Acceptable;
}

} // namespace druvin::gui
