#include "launcher/work/Patch.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/job/JobTransfer.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/HostPool.h"
#include "launcher/net/HttpClient.h"
#include "launcher/patch/PatchCodec.h"
#include "launcher/work/ArchiveCheck.h"
#include "launcher/work/EmbeddedResources.h"
#include "launcher/work/PatchApply.h"
#include "launcher/work/Rollout.h"
#include "platform/ConfinedFolder.h"
#include "platform/FileAttributes.h"
#include "platform/SystemInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

QString fileNamePart(const QString& path)
{
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                    path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(cut + 1);
}

// The first line of the server version file lies within this many bytes (1,023 characters, UTF-16).
constexpr qint64 kVersionFileHead = 4096;

QString decodeServerVersionFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    return QStringDecoder(QStringDecoder::Utf16LE)(bytes);
}

} // namespace

CPatch::CPatch(CWorkProgress* progress, const RequiredData& config, QString installFolder, bool archiveCheck)
    : CWorkImp(progress), m_archiveCheck(archiveCheck), m_config(config),
      m_hosts(std::make_shared<HostPool>(config.ContentHosts())), m_installFolder(std::move(installFolder))
{
    m_patchFolderPath = config.subUrl + QLatin1Char('/') + config.patchRootUrl;
    m_patchFolderPath.replace(QLatin1String("//"), QLatin1String("/"));
    m_versionFilePath = config.subUrl + QLatin1Char('/') + config.patchVersion;
}

void CPatch::Stop()
{
    ReportError(612);
    SetRunState(STATE_FINISHED);
}

QString CPatch::SizeText(uint64_t bytes)
{
    struct Unit {
        uint64_t below;
        int shift;
        const char* name;
    };
    static const Unit kUnits[] = {
        {1024ull, 0, "Byte"}, {1048576ull, 10, "KByte"}, {1073741824ull, 20, "MByte"}};
    int shift = 30;
    const char* name = "GByte";
    for (const Unit& unit : kUnits) {
        if (bytes < unit.below) {
            shift = unit.shift;
            name = unit.name;
            break;
        }
    }
    QLocale grouping(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 %2").arg(grouping.toString(static_cast<qulonglong>(bytes >> shift)),
                                       QLatin1String(name));
}

std::optional<int32_t> CPatch::ParseVersion(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int CPatch::Run()
{
    SetRunState(STATE_RUNNING);
    LogWrite(QStringLiteral("patch action is start."));
    WriteFontLicense();
    try {
        const int result = RunSteps();
        m_prefetch.reset();
        return result;
    } catch (const std::exception& e) {
        m_prefetch.reset();
        const QString message = QString::fromLocal8Bit(e.what()).left(1024);
        ReportError(610);
        LogWrite(QStringLiteral("patch action Exception : %1").arg(message));
    }
    LogWrite(QStringLiteral("patch action is end."));
    SetRunState(STATE_FINISHED);
    return 1;
}

int CPatch::RunSteps()
{
    if (m_installFolder.isEmpty())
        return FailJob(600);
    if (!ReadLocalVersion())
        return FailJob(601);
    const QString versionFile = InstallFile(QStringLiteral("patch.dat"));
    CJobTransfer versionTransfer(*m_progress);
    if (DownloadFile(*m_hosts, m_versionFilePath, versionFile, false, 0, &versionTransfer, 0) != 0) {
        LogWrite(QStringLiteral("patch version file download error."));
        m_config.NoteMissingContentHost();
        return FailJob(602);
    }
    platform::setFileHidden(versionFile, true);
    if (!BuildPatchList())
        return 0;
    if (!CheckDiskSpace(m_totalBytes))
        return 0;

    m_progress->Started(WORK_PATCH, m_totalBytes, PAGE_EVENT_INSTALLED);
    LogWrite(QStringLiteral("patch file size %1").arg(m_fileCount));

    for (size_t i = 0; i < m_list.size();) {
        const Outcome outcome = ApplyEntry(i);
        if (outcome == Outcome::Failed)
            return 0;
        if (outcome == Outcome::Applied) {
            ++i;
            continue;
        }
        // The version patches that replaced a direct one need room of their own: the check is made again
        // for what is left to fetch.
        uint64_t left = 0;
        for (size_t j = i; j < m_list.size(); ++j)
            left += m_list[j].size;
        if (!CheckDiskSpace(left))
            return 0;
    }
    if (m_patchFileCount > 0) {
        m_appliedBytes += m_extraBytes;
        ReportDone();
    }
    if (!m_processedEntry)
        SaveLocalVersion();
    if (!RunIntegrityCheckIfAsked())
        return 0;
    m_progress->Finished();
    LogWrite(QStringLiteral("patch action is end."));
    SetRunState(STATE_FINISHED);
    return 1;
}

void CPatch::WriteFontLicense() const
{
    const QByteArray license = FontLicenseText();
    if (license.isEmpty() || m_installFolder.isEmpty())
        return;
    const QString path = InstallFile(QStringLiteral("FontLicense.txt"));
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isSymLink() &&
        static_cast<uint32_t>(existing.size()) == static_cast<uint32_t>(license.size()))
        return;
    platform::ConfinedFolder(m_installFolder).replaceFile(QStringLiteral("FontLicense.txt"), license);
}

bool CPatch::ReadLocalVersion()
{
    QFile file(InstallFile(QStringLiteral("version.dat")));
    if (!file.open(QIODevice::ReadOnly)) {
        LogWrite(QStringLiteral("local verion file  open error. (%1)").arg(errno));
        return false;
    }
    // No digits is version 0, as the file has always been read; a negative version was never written by
    // a good run, so the installation cannot be trusted.
    m_localVersion = ParseVersion(file.readAll()).value_or(0);
    if (m_localVersion < 0) {
        LogWrite(QStringLiteral("local version file holds a negative version (%1).").arg(m_localVersion));
        file.close();
        MarkForRepair();
        return false;
    }
    return true;
}

bool CPatch::SaveLocalVersion() const
{
    // Written over the start of the file without cutting it, as the version has always been kept. A link
    // planted in its place is replaced, never followed.
    const platform::ConfinedFolder folder(m_installFolder);
    const QString name = QStringLiteral("version.dat");
    if (folder.linkOnTheWay(name) == name)
        folder.removeFile(name);
    platform::ConfinedFolder::Failure failure;
    QFile file;
    if (!platform::adoptDescriptor(
            file, folder.openForWriting(name, &failure, platform::ConfinedFolder::Existing::Keep),
            QIODevice::WriteOnly) ||
        file.write(QByteArray::number(m_localVersion) + '\n') < 0) {
        LogWrite(
            QStringLiteral("local verion file  save error (%1)").arg(file.isOpen() ? errno : failure.error));
        return false;
    }
    return true;
}

void CPatch::AddEntry(const PatchEntry& entry)
{
    const QString key = entry.name.toUpper();
    if (m_listedNames.contains(key))
        return;
    m_listedNames.insert(key);
    m_list.push_back(entry);
    ++m_fileCount;
    if (entry.name.toUpper().contains(QLatin1String(".JRP")))
        ++m_patchFileCount;
    m_totalBytes += entry.size;
}

bool CPatch::BuildPatchList()
{
    const QString path = InstallFile(QStringLiteral("patch.dat"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogWrite(QStringLiteral("server version file open error. (%1)").arg(errno));
        FailJob(603);
        return false;
    }
    // Only the first line counts: a server file of any size is never read whole.
    const QByteArray head = file.read(kVersionFileHead);
    const QString firstLine = decodeServerVersionFile(head).section(QLatin1Char('\n'), 0, 0).left(1023);
    file.close();
    const std::optional<int32_t> announced = ParseVersion(firstLine.toLatin1());
    if (!announced) {
        LogWrite(QStringLiteral("server version file read error. (no version number in patch.dat)"));
        NoteFailureCause(QStringLiteral("%1 holds no version number; it holds %2")
                             .arg(BuildUrl(m_config.rootUrl, m_versionFilePath), DescribeServerText(head)));
        FailJob(603);
        return false;
    }
    m_serverVersion = *announced;
    const int32_t target = UpdateTarget(m_serverVersion, m_config.rollout, m_installFolder);
    const uint32_t ahead = static_cast<uint32_t>(target) - static_cast<uint32_t>(m_localVersion);
    if (static_cast<uint32_t>(target) > static_cast<uint32_t>(m_localVersion) && ahead > kMaxVersionsAhead) {
        LogWrite(QStringLiteral("server version %1 is %2 versions ahead of the local version %3; at most %4 "
                                "are listed.")
                     .arg(static_cast<uint32_t>(target))
                     .arg(ahead)
                     .arg(m_localVersion)
                     .arg(kMaxVersionsAhead));
        FailJob(603);
        return false;
    }
    if (!ListVersionPatches(target))
        return false;
    const std::vector<PatchEntry> direct = ListDirectPatches(target);
    if (m_progress->CancelRequested())
        return false;
    for (const PatchEntry& entry : CheapestPatchPath(m_versionPatches, direct)) {
        if (entry.direct)
            LogWrite(QStringLiteral("patch file(%1) takes version %2 to %3 at once.")
                         .arg(entry.name)
                         .arg(entry.from)
                         .arg(entry.to));
        AddEntry(entry);
    }
    if (m_patchFileCount > 0) {
        m_extraBytes = static_cast<uint64_t>(static_cast<double>(m_totalBytes) * 0.05);
        m_totalBytes += m_extraBytes;
    }
    QFile::remove(path);
    return true;
}

bool CPatch::ListVersionPatches(int32_t target)
{
    int32_t reached = m_localVersion;
    for (uint32_t v = static_cast<uint32_t>(m_localVersion) + 1; v <= static_cast<uint32_t>(target) && v != 0;
         ++v) {
        const int32_t version = static_cast<int32_t>(v);
        const QString name = VersionPatchName(version);
        const FileSizeResult size =
            QueryFileSize(*m_hosts, m_patchFolderPath + QLatin1Char('/') + name, StopRequested());
        // A stopped job has been reported by Stop(); a query it cut short is no missing patch.
        if (m_progress->CancelRequested())
            return false;
        if (size.result != 0) {
            LogWrite(QStringLiteral("patch file(%1) get size error.").arg(name));
            FailJob(603);
            return false;
        }
        if (size.size == 0) {
            LogWrite(QStringLiteral("patch file(%1) size is null.").arg(name));
            continue;
        }
        m_versionPatches.push_back({reached, version, name, size.size});
        reached = version;
    }
    return true;
}

std::vector<CPatch::PatchEntry> CPatch::ListDirectPatches(int32_t target) const
{
    std::vector<PatchEntry> direct;
    const auto offered = m_config.directPatches.find(target);
    if (offered == m_config.directPatches.end() || m_versionPatches.empty())
        return direct;
    for (const int32_t from : offered->second) {
        const bool onTheWay =
            from == m_localVersion || std::any_of(m_versionPatches.begin(), m_versionPatches.end() - 1,
                                                  [from](const PatchEntry& step) { return step.to == from; });
        if (!onTheWay)
            continue;
        const QString name = DirectPatchName(from, target);
        const FileSizeResult size =
            QueryFileSize(*m_hosts, m_patchFolderPath + QLatin1Char('/') + name, StopRequested());
        if (m_progress->CancelRequested())
            break;
        // Only an offer: without it the version patches lead to the same place.
        if (size.result != 0 || size.size == 0) {
            LogWrite(QStringLiteral("patch file(%1) is not on the server; the version patches are used.")
                         .arg(name));
            continue;
        }
        direct.push_back({from, target, name, size.size, true});
    }
    return direct;
}

std::function<bool()> CPatch::StopRequested() const
{
    return [progress = m_progress] { return progress->CancelRequested(); };
}

void CPatch::FallBackToVersionPatches(size_t index)
{
    const PatchEntry direct = m_list[index];
    m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(index), m_list.end());
    m_totalBytes -= direct.size;
    m_currentHeld = 0;
    for (const PatchEntry& step : m_versionPatches) {
        if (step.from >= direct.from) {
            m_list.push_back(step);
            m_totalBytes += step.size;
        }
    }
    LogWrite(QStringLiteral("patch file(%1) cannot be used; the version patches from version %2 follow.")
                 .arg(direct.name)
                 .arg(direct.from));
    ReportDone();
}

uint64_t CPatch::RequiredDiskBytes(uint64_t totalBytes)
{
    return static_cast<uint64_t>(static_cast<float>(totalBytes) * 2.0f);
}

bool CPatch::CheckDiskSpace(uint64_t bytes)
{
    const uint64_t required = RequiredDiskBytes(bytes);
    const std::optional<DiskShortage> shortage = FindShortage(m_installFolder, required);
    if (!shortage)
        return true;
    LogWrite(QStringLiteral("CheckDiskFreeSpace is %1").arg(SizeText(required)));
    FailForRoom(*shortage);
    return false;
}

bool CPatch::CheckRoomToApply(const PatchEntry& entry, const QString& patchFile)
{
    // A patch that cannot be read is left to the application, which says why.
    const std::optional<uint64_t> needed = patchengine::ApplyDiskBytes(patchFile, entry.direct);
    const std::optional<DiskShortage> shortage =
        needed ? FindShortage(m_installFolder, *needed) : std::nullopt;
    if (!shortage)
        return true;
    // The patch file stays: once there is room, the next run applies it without fetching it again.
    LogWrite(
        QStringLiteral("patch file(%1) cannot be applied: %2").arg(entry.name, ShortageCause(*shortage)));
    FailForRoom(*shortage);
    return false;
}

// The player is told both figures and the folder, in the box and under the console's error.
int CPatch::FailForRoom(const DiskShortage& shortage)
{
    NoteFailureCause(ShortageCause(shortage));
    return FailJob(604, ShortageDetail(shortage));
}

// The next patch file, downloaded on a thread of its own while the current one is applied, so that the
// network and the disk work at once. Its bytes count in the job's figures; the window shows the file
// being applied.
class PatchPrefetch : public TransferObserver {
public:
    PatchPrefetch(std::shared_ptr<HostPool> hosts, const QString& remote, const QString& local, uint64_t size,
                  CWorkProgress& job)
        : m_local(local), m_job(job)
    {
        platform::setFileHidden(local, false);
        m_thread = std::thread([this, hosts, remote, size] {
            m_result = DownloadFile(*hosts, remote, m_local, true, size, this, 0);
        });
    }
    ~PatchPrefetch() { stop(); }
    PatchPrefetch(const PatchPrefetch&) = delete;
    PatchPrefetch& operator=(const PatchPrefetch&) = delete;

    const QString& local() const { return m_local; }
    // What the file held so far; read by the job's thread while this one writes.
    uint64_t held() const { return m_held.load(); }

    void TransferProgress(uint64_t held, uint64_t, uint64_t received) override
    {
        m_job.AddNetworkBytes(received);
        m_held = held;
    }
    bool TransferCancelled() const override { return m_stop || m_job.CancelRequested(); }
    // Waits for the download; true when the file is complete.
    bool finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_result == 0;
    }
    // Stops the download; what arrived stays for the next run to continue.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
    }
    // Stops the download and removes what it wrote: the file will not be applied.
    void discard()
    {
        stop();
        RemoveDownload(m_local);
    }

private:
    QString m_local;
    CWorkProgress& m_job;
    std::atomic<uint64_t> m_held{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    int m_result = -1;
};

CPatch::~CPatch() = default;

void CPatch::ReportDone()
{
    const uint64_t ahead = m_prefetch ? m_prefetch->held() : 0;
    m_progress->Progress(m_appliedBytes + m_currentHeld + ahead, m_totalBytes);
}

CPatch::Outcome CPatch::ApplyEntry(size_t index)
{
    const PatchEntry entry = m_list[index];
    const PatchEntry* next = index + 1 < m_list.size() ? &m_list[index + 1] : nullptr;
    m_progress->SetItem(entry.name);
    const QString local = InstallFile(entry.name);
    const QString remote = m_patchFolderPath + QLatin1Char('/') + entry.name;
    // A file fetched ahead that did not arrive whole is fetched again here, as any other.
    const bool fetched = m_prefetch && m_prefetch->local() == local && m_prefetch->finish();
    m_prefetch.reset();
    m_currentHeld = fetched ? entry.size : 0;
    ReportDone();
    if (!fetched) {
        platform::setFileHidden(local, false);
        // Continued from the bytes an earlier run or the fetch ahead left, when the server's file is the
        // same.
        CJobTransfer transfer(*m_progress, [this](uint64_t held, uint64_t) {
            m_currentHeld = held;
            ReportDone();
        });
        if (DownloadFile(*m_hosts, remote, local, true, entry.size, &transfer, 0) != 0) {
            LogWrite(QStringLiteral("patch file download error. %1").arg(local));
            if (entry.direct && !m_progress->CancelRequested()) {
                RemoveDownload(local);
                FallBackToVersionPatches(index);
                return Outcome::Replaced;
            }
            FailJob(605, Message::Verbatim(fileNamePart(local)));
            return Outcome::Failed;
        }
    }
    if (!CheckRoomToApply(entry, local))
        return Outcome::Failed;
    if (next != nullptr) {
        m_prefetch =
            std::make_unique<PatchPrefetch>(m_hosts, m_patchFolderPath + QLatin1Char('/') + next->name,
                                            InstallFile(next->name), next->size, *m_progress);
    }
    // A direct patch that fails half way is undone, so that the version patches can start where it did.
    const int applied =
        ApplyPatchFile(local, m_installFolder, m_progress, entry.direct ? OnFailure::Undo : OnFailure::Leave);
    if (applied == patchengine::PATCH_STOPPED && m_progress->CancelRequested()) {
        // The launcher is closing, nothing is damaged: each file is whole in its old or new state (all old
        // after a direct patch) and the recorded version is the old one, so the next run applies the same
        // patch file (kept for it) and takes the files already new as they are.
        if (m_prefetch)
            m_prefetch->stop();
        m_prefetch.reset();
        LogWrite(QStringLiteral("patch file(%1) was stopped before its end; the next start applies it again.")
                     .arg(entry.name));
        SetRunState(STATE_FINISHED);
        return Outcome::Failed;
    }
    if (applied != 0) {
        if (m_prefetch)
            m_prefetch->discard();
        m_prefetch.reset();
        // The patch file is of no more use (the same patch is fetched again, or the repair needs none),
        // and on a full disk its room is what is missing.
        RemoveDownload(local);
    }
    if (applied == patchengine::PATCH_DISK_FULL) {
        // No file is damaged: each is whole in its old or new state and the recorded version is the old
        // one, so the next run applies the same patch from where it stopped. A repair would instead
        // download the whole client onto the full disk.
        NoteFailureCause(FileFailure(m_installFolder, ENOSPC));
        LogWrite(QStringLiteral("patch file(%1) cannot be applied: the disk is full.").arg(entry.name));
        FailJob(604, Message::Verbatim(SizeText(RequiredDiskBytes(m_totalBytes))));
        return Outcome::Failed;
    }
    // A direct patch the engine refused, or one it undid after a failure, leaves the install at the version
    // the version patches start from.
    if (applied != 0 && entry.direct && applied != patchengine::PATCH_NOT_UNDONE) {
        FallBackToVersionPatches(index);
        return Outcome::Replaced;
    }
    if (applied != 0) {
        MarkForRepair();
        FailJob(615);
        return Outcome::Failed;
    }
    RemoveDownload(local);
    m_appliedBytes += entry.size;
    m_currentHeld = 0;
    ReportDone();
    m_localVersion = entry.to;
    SaveLocalVersion();
    m_processedEntry = true;
    return Outcome::Applied;
}

void CPatch::MarkForRepair() const
{
    QFile::remove(InstallFile(QStringLiteral("version.dat")));
    QThread::msleep(5);
    platform::ConfinedFolder(m_installFolder).replaceFile(QStringLiteral("config.filecheck"), {});
    QThread::msleep(5);
}

bool CPatch::RunIntegrityCheckIfAsked()
{
    if (!m_archiveCheck)
        return true;
    LogWrite(QStringLiteral("StartIntegrity mode start."));
    const int checked = RunArchiveCheck(m_installFolder, m_progress);
    if (checked == kArchiveCheckStopped) {
        LogWrite(
            QStringLiteral("StartIntegrity mode was stopped before its end; the next start checks again."));
        SetRunState(STATE_FINISHED);
        return false;
    }
    if (checked != 1) {
        LogWrite(QStringLiteral("StartIntegrity mode error."));
        // The damaged archives are gone; only the client download brings them back.
        MarkForRepair();
        FailJob(611);
        return false;
    }
    LogWrite(QStringLiteral("StartIntegrity mode end."));
    return true;
}
