#include "commands.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include "cp1251.h"

namespace druvin::cli {

// QLocale reads LC_ALL, LC_NUMERIC and LANG itself, so this follows the user's
// settings even where the C library has no such locale installed.
char localeDecimalSeparator()
{
    // The same choice as the window's, so both write the same numbers.
    const QString point = QLocale::system().decimalPoint();
    const int byte = point.isEmpty() ? -1 : cp1251::fromCodePoint(point.toUcs4().value(0));
    return byte > 0 ? static_cast<char>(byte) : '.';
}

std::string localeShortDate()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

} // namespace druvin::cli
