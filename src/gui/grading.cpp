// Pass/fail grading: the panel, the threshold control and the grading command.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

#include "core/cp1251.h"
#include "core/grading.h"
#include "gui/f_vek.h"
#include "gui/table_model.h"
#include "gui/up_down.h"

namespace druvin::gui {

void tF_VEK::kn_ToRangClick()
{
    Panel_Rang->setHidden(!Panel_Rang->isHidden());
}

void tF_VEK::UpDown_PwrChanging(int position)
{
    E_Pwr->setText(QString::number(static_cast<qint16>(position)));
}

void tF_VEK::kn_Accept_RangClick()
{
    std::string pass;
    std::string fail;
    std::string threshold;
    // The validator keeps both texts representable; a failure here would be a bug.
    // A byte 0x98 from the settings file shows as U+FFFD and is written back as 0x98.
    cp1251::fromShownUtf8(E_Norma->text().toStdString(), pass);
    cp1251::fromShownUtf8(E_Brak->text().toStdString(), fail);
    cp1251::fromUtf8(E_Pwr->text().toStdString(), threshold);
    // The grid hears of the graded cells once, not two at a time per row.
    model_->beginCellBatch();
    const GradeOutcome outcome = gradeTable(table_, threshold, pass, fail, decimalSeparator_);
    model_->endCellBatch();
    if (!outcome.ok) {
        showCoreError(outcome.error);
        return;
    }
    Panel_Rang->hide();
    showGradeCounts(outcome.passed, outcome.failed);
}

namespace {

// `text` shortened to `width`, but never past its first letter: a lone
// ellipsis would leave a count without a word.
QString shortened(const QFontMetrics &metrics, const QString &text, int width)
{
    const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
    if (!elided.isEmpty() && elided != QString(QChar(0x2026)))
        return elided;
    return text.left(!text.isEmpty() && text.at(0).isHighSurrogate() ? 2 : 1);
}

} // namespace

void tF_VEK::showGradeCounts(long long pass, long long fail)
{
    // "pass: N  fail: M", then a download not kept, which stays said until
    // one is kept. A panel too narrow shortens the user's texts, never the
    // counts: the note is said whole when the texts leave room, else by its
    // lead; the room left goes to the shorter text first, the rest to the
    // other.
    const QFontMetrics metrics = StatusPanel1->fontMetrics();
    const QString passCount = QStringLiteral(": ") + QString::number(pass);
    const QString failCount = QStringLiteral(": ") + QString::number(fail);
    const QString gap = QStringLiteral("  ");
    QString passText = E_Norma->text();
    QString failText = E_Brak->text();
    const int countsRoom = panel1Room() - metrics.horizontalAdvance(passCount + gap + failCount);
    const int passWidth = metrics.horizontalAdvance(passText);
    const int failWidth = metrics.horizontalAdvance(failText);
    QString note;
    if (!historyNote_.besideCounts.isEmpty())
        note = passWidth + failWidth + metrics.horizontalAdvance(gap + historyNote_.shown) <= countsRoom
                   ? historyNote_.shown
                   : historyNote_.besideCounts;
    const int room = countsRoom - (note.isEmpty() ? 0 : metrics.horizontalAdvance(gap + note));
    if (passWidth + failWidth > room) {
        const int half = room / 2;
        const int passRoom = passWidth <= half ? passWidth : failWidth <= half ? room - failWidth : half;
        passText = shortened(metrics, passText, passRoom);
        failText = shortened(metrics, failText, room - passRoom);
    }
    QString shown = passText + passCount + gap + failText + failCount;
    QString whole = E_Norma->text() + passCount + gap + E_Brak->text() + failCount;
    if (!note.isEmpty()) {
        shown += gap + metrics.elidedText(note, Qt::ElideRight, panel1Room() - metrics.horizontalAdvance(shown + gap));
        whole += QLatin1Char('\n') + historyNote_.tip;
    }
    showInPanel1(shown, whole);
    gradeCountsShown_ = true;
}

} // namespace druvin::gui
