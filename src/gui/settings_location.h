#pragma once
// Where the settings file lives: beside the program in a portable copy, in
// the user's configuration folder when the program is installed.
#include <QString>

namespace druvin::gui {

struct SettingsLocation {
    // Read at start-up and written at close.
    QString path;
    // Read instead while `path` does not exist yet; empty when there is none.
    QString initialPath;
    // The folder of `path` is made on the first save.
    bool createFolder = false;
};

// programDir: the executable's folder; configHome: $XDG_CONFIG_HOME or its
// default (empty: no home, so `path` stays empty). A writable Cfg folder beside the program keeps the settings there;
// otherwise they go to configHome/druvin/Cfg.txt and start from the copy
// beside the program or the one installed under share/druvin.
SettingsLocation locateSettings(const QString &programDir, const QString &configHome);

// The user's configuration folder as the XDG base-directory rules name it:
// $XDG_CONFIG_HOME when it is an absolute path, otherwise .config in the home
// folder ($HOME, or the user database's entry when HOME is unset or relative).
// Empty when no home folder can be found.
QString userConfigHome();

} // namespace druvin::gui
