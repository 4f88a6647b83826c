#pragma once
// Builds the window's device link: the serial devices, or the simulated tester.
#include <QString>

#include "f_vek.h"

namespace druvin::gui {

// `error` is set (and an empty factory returned) when the simulated tester's
// block file cannot be used.
decltype(WindowOptions::makeLink) linkFactory(bool simulate, const QString &blockFile, QString &error);

} // namespace druvin::gui
