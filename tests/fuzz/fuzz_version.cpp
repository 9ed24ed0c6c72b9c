// The version texts a launcher reads from outside: the product version embedded in a downloaded launcher
// file and the announced "launcher.version" text. Any bytes give a bounded text and a number, no fault.

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "launcher/base/ProgramVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = FuzzFolder() + QStringLiteral("/launcher.ex_");
    FuzzWriteFile(path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QString embedded = GetFileVersionString(path, QStringLiteral("ProductVersion"));
    FUZZ_CHECK(embedded.size() <= 256);
    VersionNumber(NormalizeVersionText(embedded));
    VersionNumber(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
