#include "commands.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include "numtext.h"

namespace druvin::cli {

// QLocale reads LC_ALL, LC_NUMERIC and LANG itself, so this follows the user's
// settings even where the C library has no such locale installed.
char localeDecimalSeparator()
{
    // The same choice as the window's, so both write the same numbers.
    return decimalSeparatorFor(QLocale::system().decimalPoint().toUcs4().value(0));
}

std::string localeShortDate()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

} // namespace druvin::cli
