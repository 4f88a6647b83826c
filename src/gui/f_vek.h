#pragma once
// The main window: every control, the start-up and shut-down sequences and
// the handlers of the user's commands. Its handlers are split by role over
// window.cpp, discovery.cpp, acquisition.cpp, table.cpp, grading.cpp,
// files.cpp and report.cpp.
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/table.h"
#include "history/download_keeping.h"
#include "gui/history_note.h"
#include "gui/settings_location.h"
#include "link/link_ui.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace druvin::gui {

class Dialogs;
class GridView;
class LinkSession;
class Shape;
class TableModel;
class UpDown;

struct WindowOptions {
    // An empty path: found by locateSettings from the executable's folder.
    SettingsLocation settings;
    // Off in tests, so that a test run never renices itself.
    bool raisePriority = true;
    // Builds the device link for the window; empty runs the window without
    // one (kn_Start then stays disabled).
    std::function<std::unique_ptr<LinkSession>(druvin::link::LinkUi &)> makeLink;
    // The link talks to the simulated tester: the caption says so.
    bool simulated = false;
    // The one bridge the link may use (--port, --serial), shown beside the
    // search status until a bridge is open; empty when any accepted bridge
    // will do.
    QString namedDevice;
    // Who keeps the blocks downloaded from a tester, and where; none keeps
    // nothing (tests that do not look at the history).
    std::optional<druvin::history::Keeper> history;
};

class tF_VEK : public QWidget, public druvin::link::LinkUi {
    Q_OBJECT

public:
    explicit tF_VEK(Dialogs &dialogs, WindowOptions options = {}, QWidget *parent = nullptr);
    ~tF_VEK() override;

    druvin::Table &table() { return table_; }
    char decimalSeparator() const { return decimalSeparator_; }
    QString settingsPath() const { return options_.settings.path; }
    // Where a settings file that could not be read is kept before the first
    // write over it (replaced each time).
    QString unreadSettingsCopy() const;

    // window
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();

    // acquisition
    void kn_StartClick();
    // discovery
    void List_Devs();
    void Timer_PortTimer();

    // table
    void kn_ClearGridClick();
    void kn_DelGridClick();

    // grading
    void kn_ToRangClick();
    void UpDown_PwrChanging(int position);
    void kn_Accept_RangClick();

    // files; kn_SaveClick tells whether the table was written
    bool kn_SaveClick();
    void kn_OpenClick();
    bool LoadSettings();
    bool SaveSettings();

    // report
    void kn_ExcelClick();

    // LinkUi, all on the GUI thread
    void setStatus(druvin::link::PortStatus status) override;
    void setDeviceFile(const std::string &file) override;
    void setStartEnabled(bool enabled) override;
    void setSearchTimerEnabled(bool enabled) override;
    void showWarning(druvin::link::PortWarning warning) override;
    void showDriverError(const druvin::link::DriverFailure &failure) override;
    void setProgress(int position) override;
    void clearTable() override;
    void decodeBlock(const std::uint8_t *block) override;
    void processPendingEvents() override;
    void setQuietTimerEnabled(bool enabled) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createControls();
    void createGradingPanel();
    void setupTable();
    void raisePriorities();
    void readDecimalSeparator();
    void syncCurrentRow(int row);
    void showMarker(bool unsaved);
    void stopLink();
    // Keeps a block from the tester as a run, before the table shows it.
    void keepInHistory(const std::uint8_t *block);
    // The second status panel: the history's trouble until a download is
    // kept again, else the bridge in use; or the counts of the last
    // grading until the table changes.
    void showDeviceFile();
    void showGradeCounts(long long pass, long long fail);
    // The width the second panel's text has.
    int panel1Room() const;
    // `shown` in the panel, `whole` in its tip, both as plain text.
    void showInPanel1(const QString &shown, const QString &whole);
    // The standard error box; texts from the core are Windows-1251.
    void showError(const QString &text);
    void showCoreError(const std::string &cp1251Text);
    QWidget *boxParent();

    Dialogs &dialogs_;
    WindowOptions options_;
    druvin::Table table_;
    std::unique_ptr<LinkSession> link_;
    TableModel *model_ = nullptr;
    char decimalSeparator_ = '.';
    bool closed_ = false;
    bool linkStopped_ = false;
    bool syncingCurrent_ = false;
    std::string deviceFile_;
    bool gradeCountsShown_ = false;
    // When the latest download was asked for.
    std::optional<std::chrono::system_clock::time_point> downloadStarted_;
    // What the latest keep has to say: a download not kept, or a damaged
    // history begun anew.
    HistoryNote historyNote_;
    // The bytes of a settings file whose first line was no whole number.
    std::optional<std::string> unreadSettings_;

    // Controls, named as the user-facing parts they are.
    QPushButton *kn_Start = nullptr;
    QPushButton *kn_DelGrid = nullptr;
    QPushButton *kn_ClearGrid = nullptr;
    Shape *Sh_Save = nullptr;
    QPushButton *kn_Save = nullptr;
    QPushButton *kn_Open = nullptr;
    QPushButton *kn_Excel = nullptr;
    QPushButton *kn_ToRang = nullptr;
    GridView *SG_1 = nullptr;
    QFrame *Panel_Rang = nullptr;
    QLabel *L_Today = nullptr;
    QLabel *L_Date = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel1 = nullptr; // the bridge in use, or the one named
    QLabel *StatusPanel0 = nullptr;
    QTimer *Timer_Port = nullptr;
    // Advances a request waiting for a quiet line.
    QTimer *quietTimer_ = nullptr;

    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *E_Pwr = nullptr;
    UpDown *UpDown_Pwr = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *E_Brak = nullptr;
    QLineEdit *E_Norma = nullptr;
    QPushButton *kn_Accept_Rang = nullptr;
};

} // namespace druvin::gui
