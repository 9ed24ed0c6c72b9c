/*
 * Picks the patch files to fetch by pricing, in summed bytes, the whole version chain and each
 * start of it finished by one direct patch to the target. An empty chain comes back empty, and the
 * direct patches are then ignored. The two name helpers build the file names the steps are fetched
 * under.
 */
#include "launcher/work/PatchPlan.h"

std::vector<PatchStep> CheapestPatchPath(const std::vector<PatchStep>& chain,
                                         const std::vector<PatchStep>& direct)
{
    if (chain.empty())
        return chain;
    const int32_t target = chain.back().to;
    uint64_t best = 0;
    for (const PatchStep& step : chain)
        best += step.size;
    std::vector<PatchStep> path = chain;
    // prefix: the version patches before the direct one; reached: where they lead.
    uint64_t prefixBytes = 0;
    for (size_t prefix = 0; prefix < chain.size(); ++prefix) {
        const int32_t reached = prefix == 0 ? chain.front().from : chain[prefix - 1].to;
        for (const PatchStep& shortcut : direct) {
            if (shortcut.from != reached || shortcut.to != target)
                continue;
            // Example: a chain 5 to 6, 6 to 7, 7 to 8 of 100 bytes each costs 300. A direct 6 to 8
            // of 150 bytes meets prefix 1 and costs 100 + 150 = 250, so the path becomes 5 to 6,
            // then 6 to 8.
            const uint64_t bytes = prefixBytes + shortcut.size;
            const size_t files = prefix + 1;
            if (bytes < best || (bytes == best && files < path.size())) {
                best = bytes;
                path.assign(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(prefix));
                path.push_back(shortcut);
            }
        }
        prefixBytes += chain[prefix].size;
    }
    return path;
}

QString VersionPatchName(int32_t version)
{
    return QStringLiteral("%1.JRP").arg(version);
}

QString DirectPatchName(int32_t from, int32_t to)
{
    return QStringLiteral("%1-%2.JRP").arg(from).arg(to);
}
