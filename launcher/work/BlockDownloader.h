#pragma once
// Downloads the whole client from the container: header and manifest first, then the files that are not
// already intact, and finally "version.dat". Files that lie back to back in the container are fetched
// as one long byte range that is cut into files as it arrives, and several ranges run at once. With
// mirrors the ranges spread over every host that answers; a range that fails on one host (or whose file
// does not match the manifest's checksums) goes on at another, and a file fails only once every host has
// failed it. The outcome is the last notification made: finished, or error with a code.

#include "launcher/net/HostPool.h"
#include "launcher/work/Container.h"
#include "launcher/work/DiskRoom.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct BlockDownloadNotifications {
    // file: the file the failure met (relative to the install folder), when one did. systemCause: when a
    // file could not be written, the system's reason ("No space left on device") or the link that stood in
    // the way; when the manifest names a file that may not be written, that file and why; otherwise empty.
    std::function<void(uint32_t code, const QString& file, const QString& systemCause)> error;
    std::function<bool(uint32_t version, uint32_t fileCount, uint64_t totalSize)> begin;
    std::function<bool(const QString& localPath, uint32_t index, uint32_t fileCount)> fileStart;
    // done: the bytes of the client on disk so far (intact files included); received: the bytes that came
    // over the network since the last call.
    std::function<void(uint64_t done, uint64_t total, uint64_t received)> bytes;
    std::function<void()> finished;
    // Asked between pieces of work, while a transfer waits for data and while the transfers are paused
    // (TransferGate.h): true ends the download soon with BLOCK_REFUSED (the launcher is closing). None: the
    // download runs to its end, and a pause lasts until it ends.
    std::function<bool()> stopRequested;
};

enum BlockDownloadError {
    BLOCK_WRITE_FAILED = 2001,
    BLOCK_CRC_MISMATCH = 2002,
    BLOCK_NO_SPACE = 9997, // the file system has no room for the missing files: nothing was fetched
    BLOCK_FOLDER_FAILED = 9998,
    BLOCK_REFUSED = 9999,
    BLOCK_TRANSFER_BASE = 10000,
};

class RangedGet;
namespace platform {
class ConfinedFolder;
}

class BlockDownloader {
public:
    // hosts: the content host and its mirrors (HostPool.h), which serve the same container.
    BlockDownloader(const QStringList& hosts, uint16_t port, const QString& containerPath,
                    const QString& installFolder, BlockDownloadNotifications notifications);
    ~BlockDownloader();

    // Requests that run at once on each host (each over its own connection); 4 unless set.
    void SetConnections(int connections) { m_connections = std::max(1, connections); }
    // Only the files this accepts are checked and fetched; "version.dat" is then left alone, as the
    // client as a whole was not brought to the container's version. All files unless set.
    void SetSelection(std::function<bool(const container::FileRecord&)> selects)
    {
        m_selects = std::move(selects);
    }
    void Run();
    // Set when the run stopped with BLOCK_NO_SPACE.
    const std::optional<DiskShortage>& Shortage() const { return m_shortage; }
    // The hosts with what each last failed with.
    const HostPool& Hosts() const { return *m_hosts; }

    // How many attempts one file gets before its code is reported (at least one on every host), and the
    // container's header and manifest while they fail on the connection; spaced by the hosts' back-offs.
    static constexpr int kFileAttempts = 3;
    // The longest range asked for at once: a cut connection costs at most this much again.
    static constexpr uint64_t kMaxRangeLength = 32ull << 20;
    static constexpr int kDefaultConnections = 4;
    // A file at least this long keeps a record beside it (its name and ".resume") while it is written, so
    // that a run stopped in any way goes on inside it; a shorter one is fetched again whole. With four
    // connections at most 2 MiB that a stopped run had are fetched again.
    static constexpr uint64_t kKeptPartMinimum = 512ull << 10;

private:
    struct Range;
    // Download's outcome when the container changed on the server during the download: the run starts
    // over against the new one, at most kMaxPasses times in all.
    static constexpr int kPublishedAgain = -1;
    static constexpr int kMaxPasses = 8;
    // One pass over the container as published now: 0, an error code or kPublishedAgain. announce: the
    // job's start is made known (the first pass).
    int Download(bool announce);
    // The container's header and manifest, from hosts that serve the same release: a mirror out of step is
    // left out of the job and named in the log.
    int FetchManifest(container::Manifest& manifest);
    // With mirrors: every host is asked for the container's first bytes at once (header, data base and
    // client version); a host whose answer differs from the newest release's is left out.
    int LeaveOutOtherReleases();
    void LeaveOut(int host, const QString& why);
    static constexpr uint64_t kReleaseStamp = container::kHeaderLength + 8;
    // After a pause or files that missed their digests: 0 while the container is the one this pass
    // downloads, else kPublishedAgain or the code of the failed check.
    int CheckPublished();
    int FetchFiles(const container::Manifest& manifest, const std::vector<uint32_t>& missing);
    void Request(Range& range, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    bool Receive(Range& range, const char* data, size_t size);
    void Ended(Range& range, int code, int host);
    // The bytes of a file an earlier run stopped in that this run keeps; 0 when none (a record that does
    // not match the manifest's file is removed).
    uint64_t KeptPart(const container::FileRecord& record, bool present) const;
    // Opens the range's current file for its next bytes: the kept part, or a new file.
    bool OpenPart(Range& range, const container::FileRecord& record);
    bool HasRoomFor(const container::Manifest& manifest, const std::vector<uint32_t>& missing);
    bool IsIntact(const container::FileRecord& record) const;
    // A descriptor to write the file below the install folder, or -1 with the cause kept.
    int OpenForWriting(const QString& relative);
    int WriteVersion(uint32_t version);
    // Waits out a pause of the transfers; false when the run is to stop instead.
    bool WaitForResume() const;
    void Fail(uint32_t code);
    bool StopRequested() const { return m_notify.stopRequested && m_notify.stopRequested(); }

    QString m_containerPath;
    QString m_installFolder;
    BlockDownloadNotifications m_notify;
    std::shared_ptr<HostPool> m_hosts;
    uint16_t m_port;
    int m_connections = kDefaultConnections;
    std::function<bool(const container::FileRecord&)> m_selects;

    // State of one run.
    std::unique_ptr<RangedGet> m_transfer;
    const container::Manifest* m_manifest = nullptr;
    QByteArray m_published; // the header and manifest the pass works from, as fetched
    uint64_t m_done = 0;
    int m_failure = 0;
    std::vector<int> m_attempts;
    std::vector<uint64_t> m_kept; // by manifest index
    std::unique_ptr<platform::ConfinedFolder> m_folder;
    QString m_writeCause; // the system's reason for the last failed write
    QString m_failedFile; // the file the failure that ends the run met
    std::optional<DiskShortage> m_shortage;
};
