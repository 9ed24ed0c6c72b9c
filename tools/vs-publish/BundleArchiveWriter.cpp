/*
 * Writes a folder as a zstd-compressed POSIX tar through libarchive, whose output callback feeds a
 * QSaveFile, so the archive's path holds either the finished archive or whatever it held before.
 * All names are gathered and sorted first. Each entry is then stat'ed without following links and
 * stored with owner root, and only regular files are followed by their data, in 1 MiB blocks. The
 * archive's size is read after libarchive is closed and before the commit.
 */
#include "BundleArchiveWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;
using EntryPtr = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

la_ssize_t writeToSaveFile(archive*, void* file, const void* buffer, size_t length)
{
    // QSaveFile::write returns -1 on failure, and libarchive takes that as a failed write.
    return static_cast<QSaveFile*>(file)->write(static_cast<const char*>(buffer),
                                                static_cast<qint64>(length));
}

} // namespace

ArchiveWriteResult WriteBundleArchive(const QString& folder, const QString& archivePath, int zstdLevel)
{
    ArchiveWriteResult result;
    const auto fail = [&](const QString& why) {
        result.error = QStringLiteral("cannot write %1: %2").arg(archivePath, why);
        return result;
    };
    QStringList names;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(root.relativeFilePath(it.next()));
    // Sorting by relative path gives the same order on every run and puts each folder before its
    // contents, e.g. lib before lib/libfoo.so.
    std::sort(names.begin(), names.end());

    QSaveFile out(archivePath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    ArchivePtr writer(archive_write_new(), &archive_write_free);
    const QByteArray level = "zstd:compression-level=" + QByteArray::number(zstdLevel);
    // One byte in the last block leaves the final block unpadded, so the file ends where the
    // compressed data ends.
    if (archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
        archive_write_add_filter_zstd(writer.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer.get(), level.constData()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK)
        return fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
    // Every core compresses where the library's zstd can (level 19 on one core takes many minutes); a zstd
    // without threads compresses on one.
    archive_write_set_filter_option(writer.get(), "zstd", "threads",
                                    QByteArray::number(QThread::idealThreadCount()).constData());
    // out is passed as the callback's data; with no open or close callbacks, it stays open until
    // it is committed below.
    if (archive_write_open2(writer.get(), &out, nullptr, &writeToSaveFile, nullptr, nullptr) != ARCHIVE_OK)
        return fail(QString::fromLocal8Bit(archive_error_string(writer.get())));

    for (const QString& name : names) {
        const QString path = root.filePath(name);
        struct stat info;
        // lstat, not stat, so that a link such as OUT/QZGlobalLauncher is archived as a link and
        // not as its target.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return fail(QStringLiteral("%1 vanished").arg(path));
        EntryPtr entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_copy_stat(entry.get(), &info);
        // The builder's own user and group are replaced, so unpacking as root gives files owned by
        // root.
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        archive_entry_set_uname(entry.get(), "root");
        archive_entry_set_gname(entry.get(), "root");
        if (S_ISLNK(info.st_mode)) {
            char text[4096];
            // readlink writes no terminating zero, so one byte of the buffer is kept back for it.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text - 1);
            if (length < 0)
                return fail(QStringLiteral("cannot read the link %1").arg(path));
            text[length] = 0;
            archive_entry_set_symlink(entry.get(), text);
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
        if (S_ISREG(info.st_mode)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return fail(file.errorString());
            QByteArray block(1 << 20, Qt::Uninitialized);
            qint64 got;
            while ((got = file.read(block.data(), block.size())) > 0) {
                if (archive_write_data(writer.get(), block.constData(), static_cast<size_t>(got)) != got)
                    return fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
            }
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
    // Once the close has flushed the last compressed bytes into out, out's size is the archive's
    // size.
    writer.reset();
    result.bytes = static_cast<uint64_t>(out.size());
    if (!out.commit())
        return fail(out.errorString());
    result.ok = true;
    return result;
}
