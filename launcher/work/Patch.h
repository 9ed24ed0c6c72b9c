#pragma once
// The patch job: from the version on disk to the version the content server announces (or the version a
// staged rollout offers this install), one patch file per version, each downloaded, applied and recorded
// before the next; a direct patch over several versions replaces the walk when it costs fewer bytes.

#include "launcher/job/RequiredData.h"
#include "launcher/job/WorkThread.h"
#include "launcher/work/DiskRoom.h"
#include "launcher/work/PatchPlan.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HostPool;
class PatchPrefetch;

class CPatch : public CWorkImp {
public:
    // archiveCheck: the data archives are checked once the game is up to date.
    CPatch(CWorkProgress* progress, const RequiredData& config, QString installFolder,
           bool archiveCheck = false);
    ~CPatch() override;

    int Run() override;
    void Stop() override;

    // "%I64u" grouped by thousands with a unit: "1,023 Byte", "1 MByte", "1,149 GByte".
    static QString SizeText(uint64_t bytes);
    // The decimal number at the start of a text (leading blanks and a sign allowed), held at the limits of
    // 32 bits when it does not fit; none without digits.
    static std::optional<int32_t> ParseVersion(const QByteArray& text);
    // How far ahead of the installed version the server may be: beyond it the announced number is taken
    // for a fault rather than listed patch by patch.
    static constexpr uint32_t kMaxVersionsAhead = 100000;
    // Twice the download, in single precision as the check has always computed it.
    static uint64_t RequiredDiskBytes(uint64_t totalBytes);

private:
    using PatchEntry = PatchStep;
    enum class Outcome { Applied, Failed, Replaced };

    int RunSteps();
    void WriteFontLicense() const;
    bool ReadLocalVersion();
    bool SaveLocalVersion() const;
    bool BuildPatchList();
    // The version patches from the local version to the target (none of size 0); false on a failed query.
    bool ListVersionPatches(int32_t target);
    // The direct patches to the target the server has, from the local version or a version on the way.
    std::vector<PatchEntry> ListDirectPatches(int32_t target) const;
    // A direct patch that could not be fetched or applied (its changes undone) gives way to the version
    // patches from where it would have started.
    void FallBackToVersionPatches(size_t index);
    // Room for twice the patch bytes given.
    bool CheckDiskSpace(uint64_t bytes);
    // Before a downloaded patch is applied: room for what its application writes.
    bool CheckRoomToApply(const PatchEntry& entry, const QString& patchFile);
    int FailForRoom(const DiskShortage& shortage);
    // Whether the job has been asked to stop, for a request to end early.
    std::function<bool()> StopRequested() const;
    // next: the entry after this one, fetched while this one is applied (none for the last).
    Outcome ApplyEntry(size_t index);
    // The job's done figure on the stream: patch files applied and the bytes held of those being fetched.
    void ReportDone();
    // The next start then takes the game for not installed and repairs it from the client download.
    void MarkForRepair() const;
    bool RunIntegrityCheckIfAsked();
    void AddEntry(const PatchEntry& entry);
    QString InstallFile(const QString& name) const { return m_installFolder + QLatin1Char('/') + name; }

    bool m_archiveCheck;
    RequiredData m_config;
    std::shared_ptr<HostPool> m_hosts; // the content host and its mirrors
    QString m_installFolder;
    QString m_patchFolderPath;
    QString m_versionFilePath;

    int32_t m_localVersion = 0;
    int32_t m_serverVersion = 0;
    std::vector<PatchEntry> m_list;
    std::vector<PatchEntry> m_versionPatches; // the walk, kept for a direct patch that fails
    QSet<QString> m_listedNames;              // upper-cased
    int m_fileCount = 0;
    int m_patchFileCount = 0;
    uint64_t m_totalBytes = 0;
    // What the job has done: the patch files applied, and the bytes held of the one being fetched.
    uint64_t m_appliedBytes = 0;
    uint64_t m_currentHeld = 0;
    uint64_t m_extraBytes = 0;
    bool m_processedEntry = false;
    std::unique_ptr<PatchPrefetch> m_prefetch;
};
