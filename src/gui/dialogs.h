#pragma once
// Every modal question, message box, file dialog and desktop hand-off of the
// window goes through this interface, so tests can answer them.
#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace druvin::gui {

class Dialogs {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~Dialogs() = default;

    // Question box with Yes, No and Cancel; Yes is the default, Escape cancels.
    virtual Answer confirm(QWidget *parent, const QString &title, const QString &text) = 0;
    // Question box with Yes and No; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;
    // Warning box with one OK button.
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    // Error box with one OK button.
    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    // Plain box without icon, one OK button, centred on the screen.
    virtual void info(QWidget *parent, const QString &title, const QString &text) = 0;
    // Empty result when the user cancels.
    virtual QString getSaveFileName(QWidget *parent, const QString &folder, const QString &filter) = 0;
    virtual QString getOpenFileName(QWidget *parent, const QString &folder, const QString &filter) = 0;
    virtual void beep() = 0;
    // Hands a file to the desktop's application for its type and returns at
    // once; failed runs later, on the GUI thread, when nothing opened the file,
    // and never after context is gone.
    virtual void openFile(const QString &path, QObject *context, std::function<void()> failed) = 0;
};

// Qt's standard boxes and dialogs.
class QtDialogs : public Dialogs {
public:
    Answer confirm(QWidget *parent, const QString &title, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &title, const QString &text) override;
    void info(QWidget *parent, const QString &title, const QString &text) override;
    QString getSaveFileName(QWidget *parent, const QString &folder, const QString &filter) override;
    QString getOpenFileName(QWidget *parent, const QString &folder, const QString &filter) override;
    void beep() override;
    void openFile(const QString &path, QObject *context, std::function<void()> failed) override;
};

} // namespace druvin::gui
