// A stand-in launcher inside a bundle folder, for the whole-bundle update tests: it records that it ran
// ("ran-VERSION" in the game folder) and, as the real launcher does once its main window shows, takes a
// trial of its own bundle. Built with VS_FAKE_EXITS_AT_ONCE it ends at once with exit code 3 instead, as a
// launcher does whose library is missing.
#include "launcher/app/BundleUpdate.h"
#include "launcher/base/BundleLayout.h"
#include "launcher/base/LogFile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main()
{
#ifdef VS_FAKE_EXITS_AT_ONCE
    return 3;
#else
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString bundleFolder = bundle::BundleFolderOf(program);
    const QString installFolder = bundle::InstallFolderOf(program);
    CLogFile::instance().setMirror(stderr);
    QFile record(installFolder + QStringLiteral("/ran-") + bundle::FolderVersion(bundleFolder));
    if (!record.open(QIODevice::WriteOnly))
        return 1;
    record.close();
    CBundleUpdate::WindowReached(installFolder, bundleFolder);
    return 0;
#endif
}
