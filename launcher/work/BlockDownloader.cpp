#include "launcher/work/BlockDownloader.h"

#include "launcher/net/HttpClient.h"
#include "launcher/work/RangedGet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace container;

BlockDownloader::BlockDownloader(const QString& host, uint16_t port, const QString& containerPath,
                                 const QString& installFolder, BlockDownloadNotifications notifications)
    : m_containerPath(containerPath), m_installFolder(installFolder), m_notify(std::move(notifications)),
      m_host(host), m_port(port)
{
}

void BlockDownloader::Run()
{
    // Every path is built against the install folder; the process's current folder is left alone.
    if (!QDir().mkpath(m_installFolder) || !QFileInfo(m_installFolder).isWritable()) {
        m_notify.error(BLOCK_FOLDER_FAILED);
        return;
    }
    RangedGet transfer(m_host, m_port);
    m_transfer = &transfer;
    Manifest manifest;
    if (const int code = FetchManifest(manifest); code != 0) {
        m_notify.error(static_cast<uint32_t>(code));
        return;
    }
    const auto count = static_cast<uint32_t>(manifest.files.size());
    if (!m_notify.begin(manifest.version, count, manifest.totalSize)) {
        m_notify.error(BLOCK_REFUSED);
        return;
    }
    uint64_t bytesBefore = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const FileRecord& record = manifest.files[i];
        if (!m_notify.fileStart(record.localPath(), i, count)) {
            m_notify.error(BLOCK_REFUSED);
            return;
        }
        int result = 0;
        for (int attempt = 0; attempt < kFileAttempts; ++attempt) {
            result = TransferFile(record, bytesBefore, manifest.totalSize);
            if (result == 0)
                break;
        }
        if (result != 0) {
            m_notify.error(static_cast<uint32_t>(result));
            return;
        }
        bytesBefore += record.size;
    }
    if (const int code = WriteVersion(manifest.version); code != 0) {
        m_notify.error(static_cast<uint32_t>(code));
        return;
    }
    m_notify.finished();
}

int BlockDownloader::FetchManifest(Manifest& manifest)
{
    const auto fill = [](QByteArray& buffer) {
        return [&buffer](const char* data, size_t size, uint64_t received) {
            const uint64_t before = received - size;
            if (received > static_cast<uint64_t>(buffer.size()))
                return false;
            std::memcpy(buffer.data() + before, data, size);
            return true;
        };
    };
    QByteArray headerBytes(kHeaderLength, '\0');
    if (const int c = m_transfer->get(m_containerPath, 0, kHeaderLength, fill(headerBytes)); c != 0)
        return BLOCK_TRANSFER_BASE + c;
    Header header;
    if (const int code = ParseHeader(headerBytes, header); code != MANIFEST_OK)
        return code;
    QByteArray manifestBytes(static_cast<qsizetype>(header.manifestLength), '\0');
    if (const int c =
            m_transfer->get(m_containerPath, kHeaderLength, header.manifestLength, fill(manifestBytes));
        c != 0)
        return BLOCK_TRANSFER_BASE + c;
    return ParseManifest(manifestBytes, header, m_installFolder, manifest);
}

bool BlockDownloader::IsIntact(const QString& path, const FileRecord& record) const
{
    if (static_cast<uint64_t>(QFileInfo(path).size()) != record.size || !QFileInfo(path).isFile())
        return false;
    const FileChecksums sums = ComputeFileChecksums(path);
    return sums.readable && sums.size == record.size && sums.crc32 == record.crc32 &&
           sums.sha1 == record.sha1;
}

int BlockDownloader::TransferFile(const FileRecord& record, uint64_t bytesBefore, uint64_t totalSize)
{
    const QString path = m_installFolder + QLatin1Char('/') + record.localPath();
    if (IsIntact(path, record)) {
        m_notify.bytes(bytesBefore + record.size, totalSize);
        return 0;
    }
    CreateFolderPath(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return BLOCK_WRITE_FAILED;
    // An empty file needs no request: its checksum is known to be 0.
    if (record.size == 0)
        return record.crc32 == 0 ? 0 : BLOCK_CRC_MISMATCH;
    uint32_t written = 0;
    bool writeFailed = false;
    uint32_t bodyCrc = 0;
    const int c = m_transfer->get(
        m_containerPath, record.offset, record.size,
        [&](const char* data, size_t size, uint64_t received) {
            if (file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
                writeFailed = true;
                return false;
            }
            written = Crc32(written, data, size);
            m_notify.bytes(bytesBefore + received, totalSize);
            return true;
        },
        &bodyCrc);
    file.close();
    if (writeFailed)
        return BLOCK_WRITE_FAILED;
    if (c != 0)
        return BLOCK_TRANSFER_BASE + c;
    if (bodyCrc != written || written != record.crc32)
        return BLOCK_CRC_MISMATCH;
    return 0;
}

int BlockDownloader::WriteVersion(uint32_t version) const
{
    QSaveFile file(m_installFolder + QStringLiteral("/version.dat"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(version)) < 0 || !file.commit())
        return BLOCK_WRITE_FAILED;
    return 0;
}
