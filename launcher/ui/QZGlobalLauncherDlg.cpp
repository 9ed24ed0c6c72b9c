#include "launcher/ui/QZGlobalLauncherDlg.h"

#include "launcher/action/ActionManager.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/job/ProgressMeter.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferGate.h"
#include "launcher/ui/EventWait.h"
#include "launcher/ui/PageClient.h"
#include "launcher/ui/QZMessageBox.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"
#include "launcher/ui/WindowTexts.h"
#include "platform/TaskbarProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>

namespace {

const QColor kVersionRed(160, 12, 0);
constexpr int kPlayWaitTries = 99;
constexpr int kPlayWaitIntervalMs = 10;

// A plain text on the window's background: transparent, in the skin's face.
QLabel* makeCaptionText(QWidget* parent, const QString& text, const QRect& place, int cellHeight, bool bold,
                        const QColor& color)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    QFont font(QString::fromLatin1(kSkinFontFace));
    font.setBold(bold);
    SetCellHeight(font, cellHeight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

CSkinPicture* makeIcon(QWidget* parent, int bitmapId, int x)
{
    auto* icon = new CSkinPicture(parent);
    icon->SetBitmap(bitmapId);
    icon->setGeometry(x, 9, 20, 20);
    return icon;
}

bool onWindowThread(const QObject* object)
{
    return QThread::currentThread() == object->thread();
}

} // namespace

CQZGlobalLauncherDlg::CQZGlobalLauncherDlg(CLauncherRun& run, LauncherWindowSetup setup, QWidget* parent)
    : CSkinDialog(parent), m_run(run), m_setup(std::move(setup))
{
    if (!m_setup.messageBox) {
        m_setup.messageBox = [this](QWidget* owner, int kind, const QString& text, bool applicationWindow) {
            return ::ShowMessageBox(kind, text, applicationWindow ? 1 : 0, Language(), owner);
        };
    }
    setWindowIcon(LoadSkinIcon(IDI_LAUNCHER));
    setWindowTitle(QStringLiteral("Vessaria Online Launcher"));
    Layout();
    m_startAddress =
        StartAddress::Initial(m_setup.startAddress, QStringLiteral(VS_TEST_START_PAGE), Language());
    m_run.Attach(*this);
}

int CQZGlobalLauncherDlg::Language() const
{
    return m_run.Language().Index();
}

CQZGlobalLauncherDlg::~CQZGlobalLauncherDlg()
{
    // The run stops before its view goes: a worker waiting for it is let go.
    m_run.Detach();
}

void CQZGlobalLauncherDlg::Layout()
{
    SetBackground(IDB_MAIN_BACK);
    PlaceCentred(QSize(kWidth, kHeight));
    SetSwallowedKeys(false, true);

    m_title = makeCaptionText(this, QStringLiteral("Vessaria Online Launcher"), QRect(17, 13, 250, 15), 14,
                              true, Qt::black);

    const QString version = NormalizeVersionText(GetFileVersionString(QCoreApplication::applicationFilePath(),
                                                                      QStringLiteral("ProductVersion")))
                                .remove(QLatin1Char(' '));
    // Four pixels right of its classic place, clear of the region box the skin paints.
    m_version = makeCaptionText(this, QStringLiteral("ver %1").arg(version), QRect(724, 12, 91, 16), 13,
                                false, kVersionRed);

    m_region = AddLabel(QRect(600, 9, 120, 16), IDB_LABEL_SMALL, false, 13, kVersionRed);
    // In the middle of the plaque the background paints around the label.
    m_region->SetTextAlign(CSkinLabel::ALIGN_CENTER | CSkinLabel::ALIGN_MIDDLE);
    ApplyRegion();

    m_options = makeIcon(this, IDB_OPTIONS, 817);
    m_minimize = makeIcon(this, IDB_MINIMIZE, 844);
    m_close = makeIcon(this, IDB_CLOSE, 871);
    connect(m_options, &CSkinPicture::clicked, this, &CQZGlobalLauncherDlg::OnOptionsClicked);
    connect(m_minimize, &CSkinPicture::clicked, this, &QWidget::showMinimized);
    connect(m_close, &CSkinPicture::clicked, this, &CQZGlobalLauncherDlg::OnCloseClicked);

    m_pageArea = new QWidget(this);
    m_pageArea->setGeometry(1, 36, 898, 428);

    m_percent = AddLabel(QRect(31, 482, 80, 30), IDB_LABEL_PERCENT, true, 30, Qt::black);
    m_percent->SetText(QStringLiteral("0%"));
    m_status = AddLabel(QRect(122, 495, 260, 18), IDB_LABEL_STATUS, false, 14, Qt::black);
    m_caption = AddLabel(QRect(390, 495, 110, 18), IDB_LABEL_SMALL, false, 14, Qt::black);
    m_caption->SetText(Text(Language(), TEXT_REMAINING_CAPTION));
    m_remaining = AddLabel(QRect(500, 495, 60, 18), IDB_LABEL_SMALL, false, 14, Qt::black);
    m_remaining->SetText(QStringLiteral("00:00:00"));

    m_progressHost = new QWidget(this);
    m_progressHost->setGeometry(32, 524, 532, 12);
    m_progress = new CSkinProgress(m_progressHost, 100, LoadSkinBitmap(IDB_PROGRESS));
    m_progress->SetRange(0, 100, 1, false, true);
    m_progress->setObjectName(QStringLiteral("progressBar"));

    m_play = new CGameButton(this);
    LoadPlayStrip(DISPLAY_PATCH);
    m_play->setGeometry(614, 487, 260, 61);
    m_play->setEnabled(false);

    NameControls();

    // Controls are named by their ids, the names the rest of the launcher and its tests use.
    const std::pair<QWidget*, int> named[] = {
        {m_play, IDC_PLAY},           {m_percent, IDC_PERCENT}, {m_status, IDC_STATUS},
        {m_remaining, IDC_REMAINING}, {m_caption, IDC_CAPTION}, {m_options, IDC_OPTIONS},
        {m_minimize, IDC_MINIMIZE},   {m_version, IDC_VERSION}, {m_region, IDC_REGION},
        {m_title, IDC_TITLE},         {m_close, IDC_CLOSE},     {m_progressHost, IDC_PROGRESS},
        {m_pageArea, IDC_PAGE}};
    for (const auto& [control, id] : named)
        control->setObjectName(QString::number(id));
    connect(m_play, &QAbstractButton::clicked, this, &CQZGlobalLauncherDlg::OnPlayClicked);
}

// The icons' names for screen readers, also their tooltips, in the current language.
void CQZGlobalLauncherDlg::NameControls()
{
    const std::pair<CSkinPicture*, WindowTexts::SkinControl> icons[] = {
        {m_options, WindowTexts::CONTROL_OPTIONS},
        {m_minimize, WindowTexts::CONTROL_MINIMIZE},
        {m_close, WindowTexts::CONTROL_CLOSE}};
    for (const auto& [icon, control] : icons) {
        icon->setAccessibleName(WindowTexts::ControlName(control, Language()));
        icon->setToolTip(icon->accessibleName());
    }
}

// A skinned label at its place, set up with the label's calls in their fixed order.
CSkinLabel* CQZGlobalLauncherDlg::AddLabel(const QRect& place, int background, bool bold, int size,
                                           const QColor& color)
{
    auto* label = new CSkinLabel(this);
    label->setGeometry(place);
    label->SetBkBitmap(background);
    label->SetTextColor(color);
    label->SetFontBold(bold);
    label->SetFontSize(size);
    label->SetFontName(QStringLiteral("Tahoma"));
    label->SetTextAlign(CSkinLabel::ALIGN_LEFT);
    return label;
}

// The region the game will be started for: without launcher.config (a first run) that is Europe, as the
// play flow decides.
void CQZGlobalLauncherDlg::ApplyRegion()
{
    const QString region = CINIConfig(m_run.InstallFolder() + QStringLiteral("/launcher.config"))
                               .GetString(QStringLiteral("LAUNCHER.CONFIG"), QStringLiteral("Region"));
    m_region->SetText(WindowTexts::RegionName(region, Language()));
}

void CQZGlobalLauncherDlg::LoadPlayStrip(int mode)
{
    m_play->ReleaseStrip();
    m_play->LoadStrip(WindowTexts::PlayStripId(mode, Language()));
    m_play->setAccessibleName(WindowTexts::PlayButtonName(mode, Language()));
}

// --- the action manager's host --------------------------------------------------------------------

void CQZGlobalLauncherDlg::ShowPauseLook(int mode)
{
    m_pauseMode = mode;
    const bool paused = m_run.IsPaused();
    m_play->ReleaseStrip();
    m_play->LoadStrip(WindowTexts::PauseStripId(paused, Language()));
    m_play->setAccessibleName(WindowTexts::PauseButtonName(paused, Language()));
    // What is held, read after the button's name.
    m_play->setAccessibleDescription(WindowTexts::PlayButtonName(mode, Language()));
    m_play->setEnabled(true);
    m_play->SetDisabledLook(false);
    m_play->update();
}

bool CQZGlobalLauncherDlg::IsPausable() const
{
    const int state = m_run.Manager().State();
    return m_pauseMode != 0 && (state == ACT_DOWNLOAD || state == ACT_PATCH);
}

void CQZGlobalLauncherDlg::SetDisplayMode(int mode)
{
    if (mode < DISPLAY_DOWNLOAD || mode > DISPLAY_UNINSTALL)
        return;
    m_pauseMode = 0;
    m_play->setAccessibleDescription(QString());
    // A pause holds nothing once its job has ended (a patch may end during the archive check, which
    // goes on paused): left in place it would hold the play flow's own requests.
    if (m_run.IsPaused())
        m_run.Resume();
    if (mode == DISPLAY_DOWNLOAD || mode == DISPLAY_PATCH || mode == DISPLAY_REPAIR)
        ShowPauseLook(mode);
    else
        LoadPlayStrip(mode);
    if (mode == DISPLAY_READY) {
        LogWrite(QStringLiteral("The game is ready to play"));
        m_play->setEnabled(true);
        m_status->SetText(Text(Language(), TEXT_READY_STATUS));
        if (m_loginFlag != 1) {
            m_play->setEnabled(false);
            m_play->SetDisabledLook(true);
        }
    } else if (m_pauseMode == 0) {
        m_play->setEnabled(false);
    }
    m_play->update();

    if (mode == DISPLAY_DOWNLOAD) {
        m_firstShowDone = 1;
        ShowFirstTime();
    } else if ((mode == DISPLAY_PATCH || mode == DISPLAY_REPAIR || mode == DISPLAY_UNINSTALL) &&
               m_firstShowDone == 0) {
        ShowFirstTime();
    }
}

void CQZGlobalLauncherDlg::ShowFirstTime()
{
    m_startAddress =
        StartAddress::Normalized(m_startAddress, QStringLiteral(VS_DEFAULT_START_PAGE), Language());
    m_shownFlag = 1;
    show();
    raise();
    activateWindow();
    // The player starts in the page, where the login is; without one the window itself has the focus, so
    // that Enter keeps its meaning there rather than pressing the first button. Given after the show: a
    // dialog's show hands its focus widget a Tab focus event, which would move the page's focus to its
    // first link.
    QWidget* start = this;
    for (QWidget* child : m_pageArea->findChildren<QWidget*>())
        if (child->isVisibleTo(this) && ((child->focusPolicy() & Qt::TabFocus) || child->focusProxy())) {
            start = child;
            break;
        }
    start->setFocus(Qt::OtherFocusReason);
    // Tab goes round the controls as they are read: the icons at the top, the page, PLAY.
    if (start != this)
        QWidget::setTabOrder(m_close, start);
}

void CQZGlobalLauncherDlg::setVisible(bool visible)
{
    // Hidden until a busy display mode shows it: the modal run's own show request is dropped.
    if (visible && m_shownFlag == 0)
        return;
    CSkinDialog::setVisible(visible);
}

int CQZGlobalLauncherDlg::exec()
{
    setResult(0);
    show();
    QEventLoop loop;
    m_modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    return result();
}

void CQZGlobalLauncherDlg::done(int result)
{
    CSkinDialog::done(result);
    if (m_modalLoop != nullptr)
        m_modalLoop->exit();
}

int CQZGlobalLauncherDlg::ShowMessageBox(int kind, const Message& message, bool applicationWindow)
{
    const QString text = message.In(Language());
    // What the player was told goes to the log as well: support reads it, the box is gone by then.
    LogWrite(
        QStringLiteral("Message box: %1").arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    QWidget* owner = (m_shownFlag != 0 && isVisible()) ? this : nullptr;
    return m_setup.messageBox(owner, kind, text, applicationWindow);
}

void CQZGlobalLauncherDlg::EndRun(int result)
{
    QMetaObject::invokeMethod(
        this, [this, result] { done(result); }, Qt::QueuedConnection);
}

void CQZGlobalLauncherDlg::SendPageEvent(const QString& event, const QString& value)
{
    if (m_page != nullptr)
        m_page->RunLauncherLog(event, value);
}

void CQZGlobalLauncherDlg::ShowJobProgress(const JobEvent& event, const JobFigures& figures)
{
    switch (event.type) {
    case JOB_STARTED:
        if (event.kind == WORK_UNINSTALL)
            m_busy = 1;
        m_jobShown = false;
        m_caption->SetText(Text(Language(), TEXT_REMAINING_CAPTION));
        m_status->SetText(event.kind == WORK_DOWNLOAD ? WindowTexts::DownloadStartStatus() : QString());
        m_remaining->SetText(WindowTexts::RemainingText(0));
        ShowPercent(0);
        break;
    case JOB_PROGRESS:
        // A download without its size yet and the uninstall leave the status line as it is.
        if (event.kind != WORK_UNINSTALL && (event.total != 0 || event.kind != WORK_DOWNLOAD)) {
            m_jobShown = true;
            m_jobDone = event.done;
            m_jobTotal = event.total;
            m_jobSpeed = figures.bytesPerSecond;
        }
        if (figures.remainingSeconds)
            m_jobRemaining = figures.remainingSeconds;
        ShowStatus();
        ShowPercent(figures.percent);
        break;
    default:
        m_jobShown = false;
        m_jobRemaining.reset();
        m_remaining->SetText(WindowTexts::RemainingText(0));
        ShowPercent(100);
        break;
    }
}

// The running job's line and remaining time from its last figures, held or not, with the cap in force.
void CQZGlobalLauncherDlg::ShowStatus()
{
    const bool paused = IsPausable() && m_run.IsPaused();
    if (m_jobShown)
        m_status->SetText(WindowTexts::JobStatus(m_jobDone, m_jobTotal, m_jobSpeed, paused,
                                                 TransferRateLimit(), Language()));
    if (paused)
        m_remaining->SetText(WindowTexts::PausedRemainingText());
    else if (m_jobRemaining)
        m_remaining->SetText(WindowTexts::RemainingText(*m_jobRemaining));
}

void CQZGlobalLauncherDlg::ShowPercent(int percent)
{
    m_percent->SetText(QStringLiteral("%1%").arg(percent));
    m_progress->SetPos(percent, true);
    if (m_taskbar != nullptr && percent != m_taskbarPercent) {
        m_taskbar->SetProgressValue(static_cast<quint64>(percent), 100);
        m_taskbarPercent = percent;
    }
}

// --- the page and the play button -----------------------------------------------------------------

void CQZGlobalLauncherDlg::RefreshPlayButton()
{
    if (!onWindowThread(this)) {
        QMetaObject::invokeMethod(
            this, [this] { RefreshPlayButton(); }, Qt::QueuedConnection);
        return;
    }
    if (m_run.Manager().State() != ACT_READY)
        return;
    const bool loggedIn = m_loginFlag == 1;
    m_play->setEnabled(loggedIn);
    m_play->SetDisabledLook(!loggedIn);
    m_play->update();
}

void CQZGlobalLauncherDlg::OnPlayToken(const QString& token)
{
    // A token is the page's answer to PLAY, which nobody could press without a login.
    if (m_loginFlag != 1) {
        LogWrite(QStringLiteral("The page's play token is ignored: no player is logged in"));
        return;
    }
    m_run.Manager().Play(token);
}

void CQZGlobalLauncherDlg::OnPauseClicked()
{
    if (!IsPausable())
        return;
    if (m_run.IsPaused()) {
        LogWrite(QStringLiteral("The player resumes the job"));
        m_run.Resume();
    } else {
        LogWrite(QStringLiteral("The player pauses the job"));
        m_run.Pause();
    }
    ShowPauseLook(m_pauseMode);
    ShowStatus();
}

void CQZGlobalLauncherDlg::OnPlayClicked()
{
    if (m_pauseMode != 0) {
        OnPauseClicked();
        return;
    }
    if (m_run.Manager().State() != ACT_READY)
        return;
    // The login report comes through the event loop: wait for it without taking player input.
    const bool loggedIn =
        WaitWithoutInput([this] { return m_loginFlag == 1; }, kPlayWaitTries, kPlayWaitIntervalMs);
    if (loggedIn) {
        if (m_page != nullptr)
            m_page->RunPlayScript();
        return;
    }
    ShowMessageBox(MSGBOX_INFO, Message::Word(TEXT_NOT_LOGGED_IN), false);
}

void CQZGlobalLauncherDlg::OnOptionsClicked()
{
    if (m_busy != 0 || !m_setup.optionsDialog)
        return;
    if (m_setup.optionsDialog(this))
        ReapplyLanguage();
}

void CQZGlobalLauncherDlg::ReapplyLanguage()
{
    switch (m_run.Manager().State()) {
    case ACT_DOWNLOAD:
        ShowPauseLook(QFile::exists(m_run.InstallFolder() + QStringLiteral("/config.filecheck"))
                          ? DISPLAY_REPAIR
                          : DISPLAY_DOWNLOAD);
        break;
    case ACT_PATCH:
        ShowPauseLook(DISPLAY_PATCH);
        break;
    case ACT_READY:
        // Enabled whatever the login: a click waits for the login report and explains when there is none.
        LoadPlayStrip(DISPLAY_READY);
        m_play->setEnabled(true);
        m_status->SetText(Text(Language(), TEXT_READY_STATUS));
        break;
    default:
        break;
    }
    m_play->update();
    m_caption->SetText(Text(Language(), TEXT_REMAINING_CAPTION));
    // The word for a pause and the cap the dialog may have changed.
    ShowStatus();
    NameControls();
    ApplyRegion();
    if (m_page != nullptr) {
        m_startAddress = StartAddress::WithLanguage(m_startAddress, Language());
        m_page->LoadAddress(m_startAddress);
    }
}

// --- closing, keys and moving ---------------------------------------------------------------------

bool CQZGlobalLauncherDlg::AskToClose()
{
    if (ShowMessageBox(MSGBOX_ASK, Message::Word(TEXT_CLOSE_QUESTION), false) != MSGBOX_YES)
        return false;
    m_run.StopTimeCheck();
    return true;
}

void CQZGlobalLauncherDlg::OnCloseClicked()
{
    if (m_busy != 0)
        return;
    if (AskToClose())
        done(QDialog::Accepted);
}

void CQZGlobalLauncherDlg::closeEvent(QCloseEvent* event)
{
    // The system's close request (window manager, Alt+F4) asks even during an uninstall.
    if (AskToClose())
        CSkinDialog::closeEvent(event);
    else
        event->ignore();
}

void CQZGlobalLauncherDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter keeps the dialog's default OK: it ends the run at once, without the question. Escape is
    // swallowed by the skinned dialog. A focused button takes Enter itself (it presses the button).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(QDialog::Accepted);
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

void CQZGlobalLauncherDlg::paintEvent(QPaintEvent* event)
{
    CSkinDialog::paintEvent(event);
    m_progress->Refresh();
}
