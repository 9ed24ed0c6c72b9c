// One self-update of a launcher file, as the launcher program makes it at its start, in a process of its
// own, so that tests can end it at any point (tests/support/fs_fault_shim.cpp) and look at what is left.
//   vs_self_update_runner LAUNCHER_FILE LAUNCHER_DOMAIN PREFIX PUBLIC_KEY_HEX
// LAUNCHER_FILE may be the link a bundle's players start: the launcher runs as the file it leads to.
// Exit code 0: a newer launcher was put in place and started; 1: the launcher stays; 2: wrong arguments.
#include "launcher/app/SelfUpdate.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/base/LogFile.h"

#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LAUNCHER_FILE LAUNCHER_DOMAIN PREFIX PUBLIC_KEY_HEX\n", argv[0]);
        return 2;
    }
    // The log's lines go to stderr only: a log file would add file changes of its own.
    CLogFile::instance().setMirror(stderr);
    CSelfUpdate update({QFileInfo(QString::fromLocal8Bit(argv[1])).canonicalFilePath(),
                        QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        updatesig::ParsePublicKey(QString::fromLatin1(argv[4]))},
                       nullptr);
    return update.SelfUpdate() ? 0 : 1;
}
