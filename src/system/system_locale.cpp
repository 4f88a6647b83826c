#include "system/system_locale.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include "core/numtext.h"

namespace druvin::system {

char decimalSeparator()
{
    return decimalSeparatorFor(QLocale::system().decimalPoint().toUcs4().value(0));
}

std::string shortDate()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

} // namespace druvin::system
