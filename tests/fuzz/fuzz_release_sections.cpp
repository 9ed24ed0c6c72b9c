// The sections of Config.ini that only this launcher reads ([ROLLOUT], [DIRECT], [MIRROR]): any bytes give a
// record within its limits, never a fault. A rollout's share lies within 0 to 100 and names a version; a
// direct patch always skips a version; every mirror kept is a plain web address, and the hosts a job fetches
// from are at most what one pool holds.

#include "FuzzCheck.h"
#include "launcher/base/IniDocument.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/HostPool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const IniDocument config =
        IniDocument::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    RequiredData record;
    ReadReleaseSections(config, record);

    FUZZ_CHECK(record.rollout.percent >= 0 && record.rollout.percent <= 100);
    FUZZ_CHECK(record.rollout.version >= 0);
    FUZZ_CHECK(record.rollout.version != 0 || record.rollout.percent == 0);
    int direct = 0;
    for (const auto& [to, froms] : record.directPatches) {
        for (const int32_t from : froms) {
            FUZZ_CHECK(from > 0 && from + 1 < to && froms.count(from) == 1);
            ++direct;
        }
    }
    FUZZ_CHECK(direct <= kMaxDirectPatches);

    FUZZ_CHECK(record.mirrors.size() < HostPool::kMaxHosts);
    for (const QString& mirror : record.mirrors)
        FUZZ_CHECK(CheckMirrorSetting(mirror).isEmpty());
    const HostPool pool(QStringList{QStringLiteral("127.0.0.1:8080/content")} + record.mirrors);
    FUZZ_CHECK(pool.size() >= 1 && pool.size() <= HostPool::kMaxHosts);
    const int chosen = pool.choose().host;
    FUZZ_CHECK(chosen >= 0 && chosen < pool.size());
    return 0;
}
