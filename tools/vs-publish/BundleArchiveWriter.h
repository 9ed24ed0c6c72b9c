#pragma once
// A bundle folder as one compressed archive: a tar file (POSIX format) compressed with zstd, the form a
// launcher update unpacks (launcher/app/BundleArchive.h) and players can unpack with tar.

#include <QString>
#include <cstdint>

struct ArchiveWriteResult {
    bool ok = false;
    QString error;
    uint64_t bytes = 0; // the archive's size
};

// Every folder, file and link below `folder`, by names relative to it, in name order.
ArchiveWriteResult WriteBundleArchive(const QString& folder, const QString& archivePath, int zstdLevel);
