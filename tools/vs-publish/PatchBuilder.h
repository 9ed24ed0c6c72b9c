#pragma once
// Builds a patch that turns the folder "old" into the folder "new": added, changed and removed files and
// folders. Changed files are delta-coded against the old file in segments (zstd with the matching
// window of the old file as prefix, long-distance matching on), so applying never needs more memory than
// one window and one segment.

#include <QString>
#include <cstdint>
#include <functional>

struct PatchBuildOptions {
    // zstd's level for every segment; automatic: chosen for each segment by how much of it is found whole
    // in the old file.
    static constexpr int kAutomaticLevel = 0;
    int level = kAutomaticLevel;
    uint64_t segmentLength = 8ull << 20;
    // Room on both sides of the region of the old file a segment came from (found by its blocks).
    uint64_t referenceMargin = 2ull << 20;
    QString comment;
    QString notice;
    // Called after each file with (files done, files in all, path).
    std::function<void(int, int, const QString&)> progress;
};

struct PatchBuildResult {
    bool ok = false;
    QString error;
    int added = 0;
    int changed = 0;
    int removed = 0;
};

PatchBuildResult BuildPatch(const QString& oldFolder, const QString& newFolder, const QString& outFile,
                            const PatchBuildOptions& options);
