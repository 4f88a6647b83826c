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
    const std::string utf8 = QLocale::system().decimalPoint().toStdString();
    std::string byte;
    if (cp1251::fromUtf8(utf8, byte) && byte.size() == 1)
        return byte[0];
    return '.';
}

std::string localeShortDate()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

} // namespace druvin::cli
