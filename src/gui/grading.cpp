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

void tF_VEK::showGradeCounts(long long pass, long long fail)
{
    // "pass: N  fail: M". A panel too narrow for the user's texts shortens
    // the texts, never the counts: the room left beside the counts goes to
    // the shorter text first, the rest to the other.
    const QFontMetrics metrics = StatusPanel1->fontMetrics();
    const QString passCount = QStringLiteral(": ") + QString::number(pass);
    const QString failCount = QStringLiteral(": ") + QString::number(fail);
    const QString gap = QStringLiteral("  ");
    QString passText = E_Norma->text();
    QString failText = E_Brak->text();
    const int room = StatusPanel1->contentsRect().width() - metrics.horizontalAdvance(QLatin1Char('x')) -
                     metrics.horizontalAdvance(passCount + gap + failCount);
    const int passWidth = metrics.horizontalAdvance(passText);
    const int failWidth = metrics.horizontalAdvance(failText);
    if (passWidth + failWidth > room) {
        const int half = room / 2;
        const int passRoom = passWidth <= half ? passWidth : failWidth <= half ? room - failWidth : half;
        const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
        passText = metrics.elidedText(passText, Qt::ElideRight, std::max(passRoom, ellipsis));
        failText = metrics.elidedText(failText, Qt::ElideRight, std::max(room - passRoom, ellipsis));
    }
    showInPanel1(passText + passCount + gap + failText + failCount,
                 E_Norma->text() + passCount + gap + E_Brak->text() + failCount);
    gradeCountsShown_ = true;
}

} // namespace druvin::gui
