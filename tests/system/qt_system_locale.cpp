// Prints what QLocale::system() says in this environment, the way the window
// asked before: decimal point, then today's short date.
#include <QDate>
#include <QLocale>

#include <cstdio>

int main()
{
    const QLocale system = QLocale::system();
    std::printf("%s\n%s\n", QString(system.decimalPoint()).toUtf8().constData(),
                system.toString(QDate::currentDate(), QLocale::ShortFormat).toUtf8().constData());
    return 0;
}
