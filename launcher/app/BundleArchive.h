#pragma once
// Reading a launcher bundle archive (a tar file compressed with zstd, as "vs-publish bundle --archive"
// writes it) for a whole-bundle update: first checked whole without writing anything, then unpacked.

#include <QString>
#include <cstdint>

namespace bundle {

struct ArchiveCheck {
    bool ok = false;
    QString error; // why the archive is refused
    uint64_t bytes = 0;
};

// Reads every entry: each must be a folder or a regular file inside folderName/ (the launcher link at the
// top is passed over), with a safe relative name, all together at most maxBytes; folderName/bundle.ini
// must name `version`, and folderName/QZGlobalLauncher must carry it as its product version.
// The archive is read from an open descriptor (from its start), the one its signature was checked on.
ArchiveCheck CheckArchive(int archiveFd, const QString& folderName, const QString& version,
                          uint64_t maxBytes);

// Unpacks the entries inside folderName/ into target, a folder that must not exist yet. Each file reaches
// the disk and gets its mode from the archive (at most rwxr-xr-x), set on its open descriptor.
bool UnpackArchive(int archiveFd, const QString& folderName, const QString& target, QString* error);

} // namespace bundle
