#pragma once
// Seals the game's data archives: writes each "JRD%05d.JRC"'s lookup3 checksum into its first four bytes
// and writes the index "jrd00000.meta" that names them.

#include <QString>
#include <QStringList>

struct SealResult {
    bool ok = false;
    QString error;
    QStringList sealed;
};

SealResult SealArchives(const QString& jrcFolder);
