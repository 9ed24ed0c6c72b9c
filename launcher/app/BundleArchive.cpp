/*
 * Validates and unpacks a zstd-compressed tar bundle read from an already open descriptor.
 * CheckArchive and UnpackArchive each open a fresh libarchive reader that seeks the descriptor
 * back to offset 0, so the same descriptor can be passed to one and then the other. innerName maps
 * entry names to paths relative to the bundle folder. CheckArchive refuses anything that
 * UnpackArchive would not handle as a plain folder or file.
 */
#include "launcher/app/BundleArchive.h"

#include "launcher/base/BundleLayout.h"
#include "launcher/base/IniDocument.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/base/SafePath.h"
#include "platform/ConfinedFolder.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bundle {

namespace {

using ReaderPtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

ReaderPtr openReader(int fd, QString* error)
{
    ReaderPtr reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_format_tar(reader.get());
    // Seeking to the start lets a descriptor already read by an earlier pass be read again;
    // libarchive then reads it in 64 KiB blocks.
    if (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK) {
        *error = QStringLiteral("it cannot be read (%1)")
                     .arg(QString::fromLocal8Bit(archive_error_string(reader.get())));
        // The error text is taken before the reader is freed; the null reader tells the caller to
        // stop.
        reader.reset();
    }
    return reader;
}

// The entry's name inside folderName, or empty for an entry outside it (the folder itself: ".").
QString innerName(archive_entry* entry, const QString& folderName)
{
    // Example with folderName "B": "./B/bin/x/" gives "bin/x" and "B/" gives ".". Both "Bx/y" and
    // "C/y" give empty, since the prefix must be followed by a slash.
    QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
    if (name.startsWith(QLatin1String("./")))
        name = name.mid(2);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name == folderName)
        return QStringLiteral(".");
    if (!name.startsWith(folderName + QLatin1Char('/')))
        return {};
    return name.mid(folderName.size() + 1);
}

QByteArray readData(archive* reader, uint64_t limit)
{
    QByteArray data;
    char block[1 << 16];
    la_ssize_t n;
    // Whole blocks are appended while the buffer is below limit, so the result can pass limit by
    // less than one block. Whatever is left of the entry stays unread.
    while ((n = archive_read_data(reader, block, sizeof block)) > 0 &&
           static_cast<uint64_t>(data.size()) < limit)
        data.append(block, n);
    return data;
}

} // namespace

ArchiveCheck CheckArchive(int archiveFd, const QString& folderName, const QString& version, uint64_t maxBytes)
{
    ArchiveCheck check;
    // Every refusal goes through here, so the returned copy has ok false and error set.
    const auto refuse = [&](const QString& why) {
        check.ok = false;
        check.error = why;
        return check;
    };
    ReaderPtr reader = openReader(archiveFd, &check.error);
    if (!reader)
        return check;
    bool marked = false;
    QString programVersion;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // The raw name, with trailing slashes removed, is used in messages and to recognize the
        // one allowed top-level entry.
        QString raw = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        while (raw.endsWith(QLatin1Char('/')))
            raw.chop(1);
        const QString name = innerName(entry, folderName);
        const mode_t type = archive_entry_filetype(entry);
        if (name.isEmpty()) {
            // The link players start, as the bundle folder has it; the update makes its own.
            if (raw == QLatin1String(kLauncherLink) && type == AE_IFLNK)
                continue;
            return refuse(QStringLiteral("it holds \"%1\", outside %2.").arg(raw, folderName));
        }
        if (name != QLatin1String(".") && !IsSafeRelativeText(name))
            return refuse(QStringLiteral("it holds the unsafe name \"%1\".").arg(raw));
        if (type == AE_IFDIR)
            continue;
        if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
            return refuse(QStringLiteral("\"%1\" is neither a file nor a folder.").arg(raw));
        const la_int64_t size = archive_entry_size(entry);
        // A negative size counts as zero, and the running total is compared after each file.
        // Example: with maxBytes 100, an archive of three 40-byte files is refused at the third.
        check.bytes += static_cast<uint64_t>(std::max<la_int64_t>(size, 0));
        if (check.bytes > maxBytes)
            return refuse(QStringLiteral("it unpacks to more than %1 bytes.").arg(maxBytes));
        if (name == QLatin1String(kMarkerFile)) {
            // Reading the data here consumes the entry, and at most 4096 bytes of the marker are
            // parsed. A later marker entry overrides the result of an earlier one.
            const IniDocument marker = IniDocument::parse(readData(reader.get(), 4096));
            marked = marker.value(QStringLiteral("BUNDLE"), QStringLiteral("VERSION")).value_or(QString()) ==
                     version;
        } else if (name == QLatin1String(kLauncherLink)) {
            programVersion = NormalizeVersionText(
                VersionStringIn(readData(reader.get(), maxBytes), QStringLiteral("ProductVersion")));
        }
    }
    // Anything but a clean end of the archive, including a header error partway through, refuses
    // the whole archive even if every entry read so far passed.
    if (status != ARCHIVE_EOF)
        return refuse(QStringLiteral("it is damaged (%1).")
                          .arg(QString::fromLocal8Bit(archive_error_string(reader.get()))));
    if (!marked)
        return refuse(QStringLiteral("its %1/%2 does not name version %3.")
                          .arg(folderName, QLatin1String(kMarkerFile), version));
    if (programVersion != version)
        return refuse(QStringLiteral("its launcher's product version \"%1\" is not the announced \"%2\".")
                          .arg(programVersion, version));
    check.ok = true;
    return check;
}

bool UnpackArchive(int archiveFd, const QString& folderName, const QString& target, QString* error)
{
    ReaderPtr reader = openReader(archiveFd, error);
    if (!reader)
        return false;
    // mkdir fails when target already exists, so an unpack never mixes into an earlier folder.
    if (!QDir().mkdir(target)) {
        *error = QStringLiteral("%1 cannot be created.").arg(target);
        return false;
    }
    const platform::ConfinedFolder folder(target);
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = innerName(entry, folderName);
        // Entries outside folderName and the folder entry itself are skipped; target already
        // stands for the folder.
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        platform::ConfinedFolder::Failure failure;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (!folder.makeFolders(name, &failure)) {
                *error = QStringLiteral("%1: %2").arg(name, failure.reason(name));
                return false;
            }
            continue;
        }
        const int fd = folder.openForWriting(name, &failure);
        if (fd < 0) {
            *error = QStringLiteral("%1: %2").arg(name, failure.reason(name));
            return false;
        }
        // The entry's data is copied into fd. Then the mode is set, masked to at most rwxr-xr-x so
        // setuid, setgid, sticky and group or other write bits are dropped, and fsync puts the
        // data on disk before the caller renames the folder into place.
        const la_ssize_t copied = archive_read_data_into_fd(reader.get(), fd);
        // The mode is set on the file that was written, whatever its name points at by now.
        const bool done =
            copied == ARCHIVE_OK && ::fchmod(fd, archive_entry_perm(entry) & 0755) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (!done) {
            *error = QStringLiteral("%1 cannot be written.").arg(name);
            return false;
        }
    }
    if (status != ARCHIVE_EOF) {
        *error = QStringLiteral("it is damaged (%1).")
                     .arg(QString::fromLocal8Bit(archive_error_string(reader.get())));
        return false;
    }
    return true;
}

} // namespace bundle
