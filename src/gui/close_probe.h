#pragma once
// A stand-in for the user's hand, for the test that times the program's end:
// with DRUVIN_CLOSE_WHEN=STATE the program drives its own window into STATE,
// closes it there (answering "No" to keeping the table; a box meanwhile is
// acknowledged), prints "closed STATE NS" (NS: the monotonic clock in
// nanoseconds; again when it answers the question) and lets the shut-down
// run as on an ordinary close. Installed before the window is made, which
// may already show a box.
//   searching    no tester attached, the search running
//   connected    the tester open, nothing asked of it
//   downloading  a block on its way
//   quiet        a second click waiting for the line to fall silent
//   session      after a download and a grading
class QString;

namespace druvin::gui {

// False, having said why on standard error, for a state it does not know.
bool installCloseProbe(const QString &state);

} // namespace druvin::gui
