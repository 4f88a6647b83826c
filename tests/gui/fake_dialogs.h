#pragma once
// Answers the window's boxes and dialogs from queues and records what was shown.
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "gui/dialogs.h"

namespace druvin::gui::testing {

struct Shown {
    QString kind; // confirm, yesno, warning, error, info
    QString title;
    QString text;
};

class FakeDialogs : public Dialogs {
public:
    std::deque<Answer> confirmAnswers;
    std::deque<bool> yesNoAnswers;
    std::deque<QString> saveNames;
    std::deque<QString> openNames;
    bool openFileResult = true;
    // Hands files to the desktop's real opener instead of answering.
    bool desktopOpener = false;

    std::vector<Shown> shown;
    QStringList saveFolders;
    QStringList openFolders;
    QStringList filters;
    QStringList openedFiles;
    int beeps = 0;

    QStringList texts(const QString &kind) const
    {
        QStringList out;
        for (const Shown &s : shown)
            if (s.kind == kind)
                out << s.text;
        return out;
    }

    Answer confirm(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("confirm"), title, text});
        return take(confirmAnswers, Answer::Cancel);
    }
    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("yesno"), title, text});
        return take(yesNoAnswers, false);
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("warning"), title, text});
    }
    void error(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("error"), title, text});
    }
    void info(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("info"), title, text});
    }
    QString getSaveFileName(QWidget *, const QString &folder, const QString &filter) override
    {
        saveFolders << folder;
        filters << filter;
        return take(saveNames, QString());
    }
    QString getOpenFileName(QWidget *, const QString &folder, const QString &filter) override
    {
        openFolders << folder;
        filters << filter;
        return take(openNames, QString());
    }
    void beep() override { ++beeps; }
    void openFile(const QString &path, QObject *context, std::function<void()> failed) override
    {
        openedFiles << path;
        if (desktopOpener)
            QtDialogs().openFile(path, context, std::move(failed));
        else if (!openFileResult)
            failed();
    }

private:
    template <typename T> static T take(std::deque<T> &queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

} // namespace druvin::gui::testing
