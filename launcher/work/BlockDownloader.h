#pragma once
// Downloads the whole client from the container: header and manifest first, then every file's byte
// range into its place below the install folder, skipping files that are already intact, and finally
// "version.dat". The outcome is the last notification made: finished, or error with a code.

#include "launcher/work/Container.h"

#include <QString>
#include <cstdint>
#include <functional>

struct BlockDownloadNotifications {
    std::function<void(uint32_t code)> error;
    std::function<bool(uint32_t version, uint32_t fileCount, uint64_t totalSize)> begin;
    std::function<bool(const QString& localPath, uint32_t index, uint32_t fileCount)> fileStart;
    std::function<void(uint64_t done, uint64_t total)> bytes;
    std::function<void()> finished;
};

enum BlockDownloadError {
    BLOCK_WRITE_FAILED = 2001,
    BLOCK_CRC_MISMATCH = 2002,
    BLOCK_FOLDER_FAILED = 9998,
    BLOCK_REFUSED = 9999,
    BLOCK_TRANSFER_BASE = 10000,
};

class BlockDownloader {
public:
    BlockDownloader(const QString& host, uint16_t port, const QString& containerPath,
                    const QString& installFolder, BlockDownloadNotifications notifications);
    void Run();

    // How many attempts one file gets before its code is reported.
    static constexpr int kFileAttempts = 3;

private:
    int FetchManifest(container::Manifest& manifest);
    int TransferFile(const container::FileRecord& record, uint64_t bytesBefore, uint64_t totalSize);
    bool IsIntact(const QString& path, const container::FileRecord& record) const;
    int WriteVersion(uint32_t version) const;

    QString m_containerPath;
    QString m_installFolder;
    BlockDownloadNotifications m_notify;
    class RangedGet* m_transfer = nullptr;
    QString m_host;
    uint16_t m_port;
};
