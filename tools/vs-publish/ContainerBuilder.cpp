/*
 * Packs a folder into one container file and produces nginx settings that serve it. BuildContainer
 * first reads every file once to get its size, CRC-32 and SHA-1 and to give it an offset. It then
 * writes a header (the tag vsoc, the byte 1, the manifest's length and its CRC-32), the manifest
 * and every file's bytes, all in the same order. The nginx text turns two query arguments into a
 * Range header, so a client can fetch one file's bytes by its offset and size.
 */
#include "ContainerBuilder.h"

#include "launcher/base/Crc32.h"
#include "launcher/base/FolderTree.h"
#include "launcher/base/LittleEndian.h"
#include "launcher/work/Container.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <unistd.h>
#include <vector>

namespace {

// folder and name are UTF-8, each stored after a one-byte length; offset is where the file's bytes
// begin within the data.
struct Record {
    QString path;
    QByteArray folder;
    QByteArray name;
    uint64_t size = 0;
    uint32_t crc = 0;
    QByteArray sha1;
    uint64_t offset = 0;
};

constexpr qint64 kPiece = 1 << 20;

bool describe(const QString& path, Record& record)
{
    const container::FileChecksums sums = container::ComputeFileChecksums(path);
    record.size = sums.size;
    record.crc = sums.crc32;
    record.sha1 = sums.sha1;
    return sums.readable;
}

} // namespace

ContainerBuildResult BuildContainer(const QString& folder, uint32_t version, const QString& outFile,
                                    const std::function<void(uint64_t, uint64_t)>& progress)
{
    ContainerBuildResult result;
    if (!QFileInfo(folder).isDir()) {
        result.error = QStringLiteral("%1 is not a folder").arg(folder);
        return result;
    }
    std::vector<Record> records;
    uint64_t offset = 0;
    // Offsets add up in scan order: files of 10 and 5 bytes get offsets 0 and 10, and offset ends
    // at 15, the total size of the data.
    for (const QString& relative : ScanFolderTree(folder).files) {
        Record r;
        r.path = folder + QLatin1Char('/') + relative;
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        // A file at the top level has no slash: lastIndexOf gives -1, the folder is empty and
        // mid(0) is the whole name.
        r.folder = slash < 0 ? QByteArray() : relative.left(slash).toUtf8();
        r.name = relative.mid(slash + 1).toUtf8();
        if (r.folder.size() > 255 || r.name.size() > 255) {
            result.error = QStringLiteral("%1: names are limited to 255 bytes").arg(relative);
            return result;
        }
        if (!describe(r.path, r)) {
            result.error = QStringLiteral("cannot read %1").arg(r.path);
            return result;
        }
        r.offset = offset;
        offset += r.size;
        records.push_back(std::move(r));
    }
    QByteArray manifest;
    // The first field is written as 0 here and set to where the data begins once the manifest's
    // length is known.
    AppendU32(manifest, 0);
    AppendU32(manifest, version);
    AppendU32(manifest, static_cast<uint32_t>(records.size()));
    for (const Record& r : records) {
        AppendU8(manifest, static_cast<uint8_t>(r.folder.size()));
        manifest.append(r.folder);
        AppendU8(manifest, static_cast<uint8_t>(r.name.size()));
        manifest.append(r.name);
        AppendU64(manifest, r.size);
        AppendU32(manifest, r.crc);
        manifest.append(r.sha1);
        AppendU64(manifest, r.offset);
    }
    // This is checked before any output exists, so a manifest that is too long leaves no file
    // behind.
    if (manifest.size() > static_cast<qsizetype>(container::kMaxManifestLength)) {
        result.error = QStringLiteral("the manifest would exceed 5 MiB");
        return result;
    }
    // Offsets count from the first byte after the manifest.
    qToLittleEndian(static_cast<uint32_t>(container::kHeaderLength + manifest.size()), manifest.data());
    QByteArray header("vsoc");
    AppendU8(header, 1);
    AppendU32(header, static_cast<uint32_t>(manifest.size()));
    // The CRC is taken after the first field has been set, so it covers the manifest exactly as
    // written.
    AppendU32(header, Crc32(0, manifest.constData(), static_cast<size_t>(manifest.size())));

    QDir().mkpath(QFileInfo(outFile).absolutePath());
    QSaveFile out(outFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(header + manifest) < 0) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    QByteArray buffer(kPiece, Qt::Uninitialized);
    uint64_t done = 0;
    for (const Record& r : records) {
        QFile in(r.path);
        // Unbuffered, since the file is read sequentially in 1 MiB pieces into a buffer of its
        // own.
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            result.error = QStringLiteral("cannot read %1").arg(r.path);
            return result;
        }
        uint64_t copied = 0;
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
            if (out.write(buffer.constData(), n) != n) {
                result.error = QStringLiteral("cannot write %1").arg(outFile);
                return result;
            }
            copied += static_cast<uint64_t>(n);
        }
        // The manifest already holds the size and checksums from the first read, and a size that
        // differs now would shift every later offset.
        if (copied != r.size) {
            result.error = QStringLiteral("%1 changed while the container was written").arg(r.path);
            return result;
        }
        done += r.size;
        // progress receives the bytes of data written so far and the total, once after each file.
        if (progress)
            progress(done, offset);
    }
    if (!out.commit()) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    result.ok = true;
    result.files = static_cast<int>(records.size());
    // bytes counts only the files' data, not the header or the manifest.
    result.bytes = offset;
    return result;
}

QString NginxModuleLines()
{
    return QStringLiteral("load_module %1;\n").arg(QLatin1String(kHeadersMoreModule));
}

// For ?begin=10&end=19 the request gets Range: bytes=10-19, which serves ten bytes because the end
// is inclusive; without begin it stays an ordinary request.
QString ContainerNginxLocations()
{
    // The query becomes the request's own Range header, so that nginx's static file serving answers it
    // with exactly those bytes (and sendfile), as it answers any ranged request.
    return QStringLiteral(
        "    location / {\n"
        "      if ($arg_begin != \"\") { more_set_input_headers \"Range: bytes=$arg_begin-$arg_end\"; }\n"
        "    }\n");
}

QString ContainerNginxConfig(const QString& root, int port, const QString& prefix,
                             const QString& extraLocations)
{
    // Run by root, nginx's workers would otherwise drop to a user that cannot read a private folder.
    return QStringLiteral("%5%6worker_processes 1;\n"
                          "pid %1/nginx.pid;\n"
                          "error_log %1/error.log warn;\n"
                          "events { worker_connections 1024; }\n"
                          "http {\n"
                          "  access_log %1/access.log;\n"
                          "  client_body_temp_path %1/body; proxy_temp_path %1/proxy;\n"
                          "  fastcgi_temp_path %1/fcgi; uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
                          "  default_type application/octet-stream;\n"
                          "  sendfile on; keepalive_requests 100000;\n"
                          "  server {\n"
                          "    listen 127.0.0.1:%2;\n"
                          "    root %3;\n"
                          "%4"
                          "  }\n"
                          "}\n")
        .arg(prefix)
        .arg(port)
        .arg(root, ContainerNginxLocations() + extraLocations,
             ::geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), NginxModuleLines());
}
