#pragma once
// The window icon and the button pictures, painted at start-up on a
// transparent background (at 1x and 2x for high-density screens).
#include <QIcon>

namespace druvin::gui::icons {

QIcon window();       // the tester with its fibre
QIcon download();     // 20 x 20: sheet of paper and instrument joined by a bent arrow
QIcon scissors();     // 16 x 16
QIcon cross();        // 16 x 16: black diagonal cross
QIcon diskette();     // 16 x 16
QIcon openFolder();   // 16 x 16: open folder with an arrow above it
QIcon sheet();        // 16 x 16: spreadsheet page with a large green cross
QIcon trafficLight(); // 24 x 24

} // namespace druvin::gui::icons
