/*
 * Reads the container's fixed header and the manifest of file records that follows it, and
 * computes a local file's CRC-32, SHA-1 and length so they can be compared with a record.
 * ParseHeader yields the manifest's length and CRC, and ParseManifest requires both of the
 * manifest bytes before it reads any field through a bounds-checked cursor. Each record's name is
 * checked against the install folder, with link lookups cached per folder. ReadManifestVersion
 * takes only the version from the manifest's first bytes.
 */
#include "launcher/work/Container.h"

#include "launcher/base/Crc32.h"
#include "launcher/base/Digest.h"
#include "launcher/base/SafePath.h"
#include "platform/ConfinedFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <QtEndian>
#include <cerrno>

namespace container {

// A file that cannot be opened gives default-constructed sums, which this function never marks
// readable.
FileChecksums ComputeFileChecksums(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return ComputeFileChecksums(file);
}

// Reads in 1 MiB blocks from the file's current position. A read error returns the sums gathered
// so far, without SHA-1 and without readable set, so callers must test readable before comparing.
FileChecksums ComputeFileChecksums(QFile& file)
{
    FileChecksums sums;
    Digest sha1(Digest::Algorithm::Sha1);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return sums;
        if (n == 0)
            break;
        sums.crc32 = Crc32(sums.crc32, buffer.constData(), static_cast<size_t>(n));
        sha1.update(buffer.constData(), static_cast<size_t>(n));
        sums.size += static_cast<uint64_t>(n);
    }
    sums.sha1 = sha1.finish();
    sums.readable = true;
    return sums;
}

// Backslashes become slashes and trailing slashes are dropped: folder "data\maps\" with name
// "a.bin" gives "data/maps/a.bin". An empty folder gives the name alone.
QString FileRecord::localPath() const
{
    QString folderPath = folder;
    folderPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folderPath.endsWith(QLatin1Char('/')))
        folderPath.chop(1);
    return folderPath.isEmpty() ? name : folderPath + QLatin1Char('/') + name;
}

// Layout: the "vsoc" tag, format byte 1 at offset 4, then the little-endian manifest length at 5
// and CRC at 9. Both fields are filled even when MANIFEST_TOO_LONG is returned.
int ParseHeader(const QByteArray& bytes, Header& header)
{
    if (bytes.size() < kHeaderLength || !bytes.startsWith("vsoc") || bytes[4] != 1)
        return MANIFEST_BAD_HEADER;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    header.manifestLength = qFromLittleEndian<uint32_t>(p + 5);
    header.manifestCrc = qFromLittleEndian<uint32_t>(p + 9);
    return header.manifestLength > kMaxManifestLength ? MANIFEST_TOO_LONG : MANIFEST_OK;
}

namespace {

// Once any read would run past the end, ok stays false and every later read returns zero or empty.
// A parser can therefore read a whole record and check ok once.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes)
        : m_p(reinterpret_cast<const uchar*>(bytes.constData())), m_left(static_cast<size_t>(bytes.size()))
    {
    }
    bool ok() const { return m_ok; }
    template <typename T> T number()
    {
        if (!take(sizeof(T)))
            return 0;
        return qFromLittleEndian<T>(m_p - sizeof(T));
    }
    QByteArray bytes(size_t n)
    {
        if (!take(n))
            return {};
        return QByteArray(reinterpret_cast<const char*>(m_p - n), static_cast<qsizetype>(n));
    }

private:
    bool take(size_t n)
    {
        if (!m_ok || n > m_left)
            return m_ok = false;
        m_p += n;
        m_left -= n;
        return true;
    }
    const uchar* m_p;
    size_t m_left;
    bool m_ok = true;
};

// Whether a folder holds a symbolic link on the way is asked of the file system once per folder, not once
// per file.
class NameCheck {
public:
    explicit NameCheck(const QString& installFolder) : m_folder(installFolder) {}

    // Empty when the record's file may be written; otherwise why not.
    QString refusal(const FileRecord& record)
    {
        const QString path = record.localPath();
        if (record.name.isEmpty() || record.name == QLatin1String(".") ||
            record.name == QLatin1String("..") || record.name.contains(QLatin1Char('/')) ||
            record.name.contains(QLatin1Char('\\')) || !IsSafeRelativeText(path))
            return QStringLiteral("the name would place the file outside the install folder");
        // A link planted in the folder would lead the download outside it; the writes themselves never
        // follow one either, this only says so before anything is fetched.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        QString link;
        if (slash >= 0) {
            const QString folder = path.left(slash);
            auto known = m_links.constFind(folder);
            if (known == m_links.constEnd())
                known = m_links.insert(folder, m_folder.linkOnTheWay(folder));
            link = *known;
        }
        // The file itself being a link is only considered when no folder on the way is one, so the
        // folder's link is the one reported.
        if (link.isEmpty() && QFileInfo(m_folder.root() + QLatin1Char('/') + path).isSymLink())
            link = path;
        return link.isEmpty() ? QString() : platform::ConfinedFolder::Failure{ELOOP, link}.reason(path);
    }

private:
    platform::ConfinedFolder m_folder;
    QHash<QString, QString> m_links;
};

} // namespace

// The manifest begins with the data base and then the version; fewer than eight bytes give
// nullopt.
std::optional<uint32_t> ReadManifestVersion(const QByteArray& manifestStart)
{
    Cursor in(manifestStart);
    in.number<uint32_t>(); // the data base
    const auto version = in.number<uint32_t>();
    return in.ok() ? std::optional<uint32_t>(version) : std::nullopt;
}

int ParseManifest(const QByteArray& bytes, const Header& header, const QString& installFolder,
                  Manifest& manifest, QString* refusal)
{
    manifest = Manifest();
    // Length and CRC, computed from 0 over all bytes, must both match the header before any field
    // is read.
    if (static_cast<uint32_t>(bytes.size()) != header.manifestLength ||
        Crc32(0, bytes.constData(), static_cast<size_t>(bytes.size())) != header.manifestCrc)
        return MANIFEST_BAD_CRC;
    Cursor in(bytes);
    manifest.dataBase = in.number<uint32_t>();
    manifest.version = in.number<uint32_t>();
    const auto count = in.number<uint32_t>();
    QString refused;
    NameCheck names(installFolder);
    for (uint32_t i = 0; in.ok() && i < count; ++i) {
        FileRecord record;
        record.folder = QString::fromUtf8(in.bytes(in.number<uint8_t>()));
        record.name = QString::fromUtf8(in.bytes(in.number<uint8_t>()));
        record.size = in.number<uint64_t>();
        record.crc32 = in.number<uint32_t>();
        record.sha1 = in.bytes(20);
        // Stored offsets are relative to the data base: a data base of 4096 with a stored 100
        // gives offset 4196.
        record.offset = manifest.dataBase + in.number<uint64_t>();
        // A record cut short is never added. The loop ends, and truncation takes precedence over a
        // refused name.
        if (!in.ok())
            break;
        // Only the first refused name is kept, but parsing goes on to the end.
        if (refused.isEmpty()) {
            if (const QString why = names.refusal(record); !why.isEmpty())
                refused = QStringLiteral("%1: %2").arg(record.localPath(), why);
        }
        manifest.totalSize += record.size;
        manifest.files.push_back(std::move(record));
    }
    if (!in.ok())
        return MANIFEST_TRUNCATED;
    // Even when MANIFEST_UNSAFE_NAME is returned, the manifest holds every parsed record and its
    // totals.
    if (refused.isEmpty())
        return MANIFEST_OK;
    if (refusal != nullptr)
        *refusal = refused;
    return MANIFEST_UNSAFE_NAME;
}

} // namespace container
