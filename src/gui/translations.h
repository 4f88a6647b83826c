#pragma once
#include <QLocale>

class QTranslator;

namespace druvin::gui {

// Qt's own texts (file dialogs, context menus) in the given language, as the
// desktop's other programs show them. Returns the installed translator, or
// nullptr when Qt ships none for that language (its texts stay English).
QTranslator *installQtTranslations(const QLocale &locale);

} // namespace druvin::gui
