// The window itself: its controls, start-up, the close question and shut-down.
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <string_view>

#include "core/cp1251.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "gui/cp1251_validator.h"
#include "gui/dialogs.h"
#include "gui/f_vek.h"
#include "gui/grid_view.h"
#include "gui/handle_delegate.h"
#include "gui/icons.h"
#include "gui/link_session.h"
#include "gui/row_mover.h"
#include "gui/settings_location.h"
#include "gui/shape.h"
#include "gui/step_keys.h"
#include "gui/table_model.h"
#include "gui/up_down.h"
#include "system/system_locale.h"

namespace druvin::gui {

namespace {

const char *const Caption = "Druvin_v01";

QPushButton *pictureButton(QWidget *parent, const char *name, const QRect &geometry, const QIcon &icon, int pictureSize,
                           const char *hint)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setIcon(icon);
    button->setIconSize(QSize(pictureSize, pictureSize));
    button->setToolTip(QString::fromUtf8(hint));
    return button;
}

// Labels keep their place, which users know; they grow when the font needs
// more room than the layout gave, so no text is ever cut.
QLabel *label(QWidget *parent, const char *name, const QRect &geometry, const char *text, bool bold = false)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    const QSize hint = l->sizeHint();
    l->setGeometry(geometry.x(), geometry.y(), std::max(geometry.width(), hint.width()),
                   std::max(geometry.height(), hint.height()));
    return l;
}

QLineEdit *edit(QWidget *parent, const char *name, const QRect &geometry, const char *text)
{
    auto *e = new QLineEdit(QString::fromUtf8(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

// A message may quote a huge cell, which a box would take minutes to lay
// out: its middle goes, the start and the reason at its end stay.
constexpr auto MessageHead = static_cast<qsizetype>(druvin::MessageHead);
constexpr auto MessageTail = static_cast<qsizetype>(druvin::MessageTail);

QString shortened(const QString &text)
{
    if (text.size() <= MessageHead + MessageTail + 1)
        return text;
    qsizetype head = MessageHead;
    qsizetype tail = MessageTail;
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

} // namespace

tF_VEK::tF_VEK(Dialogs &dialogs, WindowOptions options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs), options_(std::move(options))
{
    setObjectName(QStringLiteral("F_VEK"));
    if (options_.settings.path.isEmpty())
        options_.settings = locateSettings(QCoreApplication::applicationDirPath(), userConfigHome());
    setWindowTitle(options_.simulated ? QString::fromUtf8("Druvin_v01 — симулятор") : QString::fromLatin1(Caption));
    setWindowIcon(icons::window());
    setFixedSize(440, 542);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    readDecimalSeparator();
    createControls();
    setupTable();

    if (options_.makeLink)
        link_ = options_.makeLink(*this);

    // Centred on the screen it opens on.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    FormCreate();
}

tF_VEK::~tF_VEK()
{
    // Also when the window goes without a close (tests, a failed start): the
    // receiver must never outlive the window it reports to.
    stopLink();
    link_.reset();
    // The model watches the table, which goes before the window's children.
    delete model_;
    model_ = nullptr;
}

void tF_VEK::createControls()
{
    kn_Start = pictureButton(this, "kn_Start", {8, 8, 41, 33}, icons::download(), 20, "Принять записи из тестера");
    kn_Start->setEnabled(false);
    kn_DelGrid = pictureButton(this, "kn_DelGrid", {64, 8, 41, 33}, icons::scissors(), 16, "Удалить строку из таблицы");
    kn_ClearGrid =
        pictureButton(this, "kn_ClearGrid", {112, 8, 41, 33}, icons::cross(), 16, "Очистить таблицу от записей");
    Sh_Save = new Shape(this);
    Sh_Save->setObjectName(QStringLiteral("Sh_Save"));
    Sh_Save->setGeometry(159, 8, 9, 33);
    kn_Save = pictureButton(this, "kn_Save", {168, 8, 49, 33}, icons::diskette(), 16,
                            "Сохранить данные из таблицы в текстовом файле");
    kn_Open = pictureButton(this, "kn_Open", {224, 8, 49, 33}, icons::openFolder(), 16, "Загрузить записи из файла");
    kn_Excel = pictureButton(this, "kn_Excel", {280, 8, 49, 33}, icons::sheet(), 16, "Создать отчет в файле Excel");
    kn_ToRang = pictureButton(this, "kn_ToRang", {384, 8, 49, 33}, icons::trafficLight(), 24,
                              "Вызов панели настройки режима рангового контроля");

    SG_1 = new GridView(this);
    SG_1->setObjectName(QStringLiteral("SG_1"));
    SG_1->setGeometry(8, 48, 425, 449);

    L_Today = label(this, "L_Today", {8, 504, 45, 13}, "Сегодня:");
    L_Date = label(this, "L_Date", {72, 504, 22, 13}, ">>>", true);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(160, 504, 273, 17);
    ProgressBar1->setRange(0, BlockLength);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 523, 440, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(250);
    StatusPanel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(StatusPanel0);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanel1->setFixedWidth(170);
    // It shows the user's verdict texts and device names, never markup.
    StatusPanel1->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusPanel1);
    setDeviceFile({});

    Timer_Port = new QTimer(this);
    Timer_Port->setObjectName(QStringLiteral("Timer_Port"));
    Timer_Port->setInterval(100);
    connect(Timer_Port, &QTimer::timeout, this, &tF_VEK::Timer_PortTimer);
    // A timer of its own, not Timer_Port: the silence a request waits for
    // is a few tens of milliseconds, Timer_Port ticks every 100 ms, and its
    // state is the search's, which the user sees.
    quietTimer_ = new QTimer(this);
    quietTimer_->setObjectName(QStringLiteral("quietTimer"));
    quietTimer_->setInterval(1);
    connect(quietTimer_, &QTimer::timeout, this, [this] {
        if (link_)
            link_->requestTick();
    });

    createGradingPanel();

    connect(kn_Start, &QPushButton::clicked, this, &tF_VEK::kn_StartClick);
    connect(kn_DelGrid, &QPushButton::clicked, this, &tF_VEK::kn_DelGridClick);
    connect(kn_ClearGrid, &QPushButton::clicked, this, &tF_VEK::kn_ClearGridClick);
    connect(kn_Save, &QPushButton::clicked, this, [this] { kn_SaveClick(); });
    connect(kn_Open, &QPushButton::clicked, this, &tF_VEK::kn_OpenClick);
    connect(kn_Excel, &QPushButton::clicked, this, &tF_VEK::kn_ExcelClick);
    connect(kn_ToRang, &QPushButton::clicked, this, &tF_VEK::kn_ToRangClick);
    connect(kn_Accept_Rang, &QPushButton::clicked, this, &tF_VEK::kn_Accept_RangClick);

    QWidget *order[] = {kn_Start, SG_1,      kn_ClearGrid, kn_DelGrid, kn_Save,        kn_Excel,
                        kn_Open,  kn_ToRang, E_Brak,       E_Norma,    kn_Accept_Rang, E_Pwr};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void tF_VEK::createGradingPanel()
{
    Panel_Rang = new QFrame(this);
    Panel_Rang->setObjectName(QStringLiteral("Panel_Rang"));
    Panel_Rang->setGeometry(80, 112, 233, 217);
    Panel_Rang->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel_Rang->setLineWidth(2);
    Panel_Rang->setAutoFillBackground(true);
    Panel_Rang->setBackgroundRole(QPalette::Button);

    Label8 = label(Panel_Rang, "Label8", {16, 8, 165, 13}, "Панель настройки режима ", true);
    Label9 = label(Panel_Rang, "Label9", {16, 24, 125, 13}, "рангового контроля.", true);
    Label2 = label(Panel_Rang, "Label2", {16, 56, 102, 13}, "Порог допустимого ");
    Label3 = label(Panel_Rang, "Label3", {16, 72, 90, 13}, "уровня мощности");
    Label6 = label(Panel_Rang, "Label6", {128, 64, 33, 13}, "(dBm)", true);

    E_Pwr = edit(Panel_Rang, "E_Pwr", {168, 56, 33, 28}, "5");
    E_Pwr->setReadOnly(true);
    QFont big = E_Pwr->font();
    big.setPointSize(12);
    big.setBold(true);
    E_Pwr->setFont(big);
    // "-60" in a 12-point bold face needs nearly the whole width of the box.
    E_Pwr->setTextMargins(0, 0, 0, 0);
    E_Pwr->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px; }"));
    E_Pwr->setAlignment(Qt::AlignCenter);

    UpDown_Pwr = new UpDown(Panel_Rang);
    UpDown_Pwr->setObjectName(QStringLiteral("UpDown_Pwr"));
    UpDown_Pwr->setGeometry(201, 56, 16, 28);
    UpDown_Pwr->setRange(ThresholdMin, ThresholdMax);
    UpDown_Pwr->setPosition(5);
    connect(UpDown_Pwr, &UpDown::changing, this, &tF_VEK::UpDown_PwrChanging);
    connect(UpDown_Pwr, &UpDown::changed, this,
            [this](int position) { E_Pwr->setText(QString::number(static_cast<qint16>(position))); });
    E_Pwr->installEventFilter(new StepKeys(E_Pwr, UpDown_Pwr));

    // The threshold's unit sits right of the two-line caption; a face wider
    // than the one the layout was drawn for pushes it, and the threshold box
    // after it, right.
    int captionEnd = 0;
    for (QLabel *caption : {Label2, Label3})
        captionEnd =
            std::max(captionEnd, caption->x() + caption->fontMetrics().horizontalAdvance(caption->text().trimmed()));
    Label6->move(std::max(128, captionEnd + 3), Label6->y());
    const int boxLeft = std::max(168, Label6->geometry().right() + 3);
    const int boxWidth = std::max(33, E_Pwr->fontMetrics().horizontalAdvance(QStringLiteral("-60")) + 8);
    E_Pwr->setGeometry(boxLeft, E_Pwr->y(), boxWidth, E_Pwr->height());
    UpDown_Pwr->move(boxLeft + E_Pwr->width(), UpDown_Pwr->y());

    Label1 = label(Panel_Rang, "Label1", {15, 120, 184, 13}, "Текст сообщения в колонке \"Итог\":");
    E_Brak = edit(Panel_Rang, "E_Brak", {16, 136, 97, 21}, DefaultFailText);
    E_Norma = edit(Panel_Rang, "E_Norma", {120, 136, 97, 21}, DefaultPassText);
    for (QLineEdit *verdict : {E_Brak, E_Norma})
        verdict->setValidator(new Cp1251Validator(verdict));

    kn_Accept_Rang = new QPushButton(QString::fromUtf8("Принять"), Panel_Rang);
    kn_Accept_Rang->setObjectName(QStringLiteral("kn_Accept_Rang"));
    kn_Accept_Rang->setGeometry(16, 168, 201, 33);
    QFont accept = kn_Accept_Rang->font();
    accept.setPointSize(10);
    accept.setBold(true);
    kn_Accept_Rang->setFont(accept);

    Panel_Rang->hide();
    Panel_Rang->raise();
}

void tF_VEK::raisePriorities()
{
    // Both are favours the system may refuse (an ordinary user cannot lower
    // a nice value): then the program simply runs at normal priority.
    (void)setpriority(PRIO_PROCESS, 0, -10);
    QThread::currentThread()->setPriority(QThread::HighestPriority);
}

void tF_VEK::readDecimalSeparator()
{
    decimalSeparator_ = system::decimalSeparator();
}

void tF_VEK::FormCreate()
{
    if (options_.raisePriority)
        raisePriorities();
    List_Devs();
    if (!LoadSettings())
        return;
    const auto &headers = headerTexts();
    for (int c = 1; c < druvin::Table::ShownColumns; ++c)
        table_.setCell(c, 0, headers[static_cast<std::size_t>(c)]);
    E_Pwr->setText(QString::number(static_cast<qint16>(UpDown_Pwr->position())));
    L_Date->setText(QString::fromStdString(system::shortDate()));
    L_Date->adjustSize();
}

bool tF_VEK::FormCloseQuery()
{
    if (Sh_Save->brushColor().rgb() != qRgb(255, 0, 0))
        return true;
    const QString text = QString::fromUtf8("В таблице есть данные ! Сохранить их при выходе ?") +
                         QStringLiteral("\r\r") +
                         QString::fromUtf8("\"Yes\" - Сохранить, \"No\" - Не сохранять, \"Cancel\" - отменить выход.");
    switch (dialogs_.confirm(this, QStringLiteral("Confirm"), text)) {
    case Dialogs::Answer::Cancel:
        return false;
    case Dialogs::Answer::Yes:
        // Nothing downloaded is dropped once the user asked to keep it: a
        // cancelled or failed save keeps the window open.
        return kn_SaveClick();
    default:
        return true;
    }
}

void tF_VEK::FormClose()
{
    // A failed settings write has been reported; the program still ends, as
    // the user asked, and only the settings of this run are lost.
    SaveSettings();
    stopLink();
}

void tF_VEK::stopLink()
{
    if (linkStopped_)
        return;
    linkStopped_ = true;
    Timer_Port->stop();
    quietTimer_->stop();
    if (link_)
        link_->shutdown();
}

void tF_VEK::closeEvent(QCloseEvent *event)
{
    if (closed_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    closed_ = true;
    FormClose();
    event->accept();
}

void tF_VEK::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        readDecimalSeparator();
    QWidget::changeEvent(event);
}

QWidget *tF_VEK::boxParent()
{
    return isVisible() ? this : nullptr;
}

void tF_VEK::showError(const QString &text)
{
    dialogs_.error(boxParent(), QString::fromLatin1(Caption), shortened(text));
}

void tF_VEK::showCoreError(const std::string &cp1251Text)
{
    // Cut before converting: the text may be as long as a whole file.
    const auto limit = static_cast<std::size_t>(MessageHead + MessageTail + 1);
    if (cp1251Text.size() <= limit) {
        showError(QString::fromStdString(cp1251::toUtf8(cp1251Text)));
        return;
    }
    const std::string_view text(cp1251Text);
    showError(QString::fromStdString(cp1251::toUtf8(text.substr(0, MessageHead))) + QChar(0x2026) +
              QString::fromStdString(cp1251::toUtf8(text.substr(text.size() - MessageTail))));
}

} // namespace druvin::gui
