// The sections of Config.ini that only this launcher reads ([ROLLOUT], [DIRECT]): any bytes give a record
// within its limits, never a fault. A rollout's share lies within 0 to 100 and names a version; a direct
// patch always skips a version.

#include "FuzzCheck.h"
#include "launcher/base/IniDocument.h"
#include "launcher/job/RequiredData.h"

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
    return 0;
}
