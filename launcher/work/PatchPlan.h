#pragma once
// Which patch files take an install from its version to the target with the fewest bytes: the version
// patches one after another ("N.JRP", from N-1 to N), or a direct patch ("FROM-TO.JRP") from the installed
// version, or from a version the first version patches reach.

#include <QString>
#include <cstdint>
#include <vector>

struct PatchStep {
    int32_t from = 0; // the version the patch applies to
    int32_t to = 0;   // the version it makes
    QString name;
    uint64_t size = 0;
    bool direct = false; // "FROM-TO.JRP"; a version patch otherwise
};

// chain: the version patches from the installed version to the target, in order, each going on from the
// one before (the first from the installed version). direct: patches to the target (chain's last "to")
// from any version. The result is chain itself or a start of it followed by one direct patch; on equal
// bytes the one with fewer files.
std::vector<PatchStep> CheapestPatchPath(const std::vector<PatchStep>& chain,
                                         const std::vector<PatchStep>& direct);

// "N.JRP" and "FROM-TO.JRP".
QString VersionPatchName(int32_t version);
QString DirectPatchName(int32_t from, int32_t to);
