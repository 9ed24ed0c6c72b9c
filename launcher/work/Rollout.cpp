/*
 * Gives each install a stable rollout bucket. InstallId reads or creates the id in the install
 * folder, RolloutBucket hashes it to 0 to 99, and UpdateTarget compares the bucket with the
 * rollout's percent and logs the choice.
 */
#include "launcher/work/Rollout.h"

#include "launcher/base/LogFile.h"
#include "platform/ConfinedFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString kIdFile = QStringLiteral("install.id");

bool wellFormed(const QByteArray& id)
{
    static const QRegularExpression kHex(QStringLiteral("^[0-9a-f]{32}$"));
    return kHex.match(QString::fromLatin1(id)).hasMatch();
}

} // namespace

QString InstallId(const QString& installFolder)
{
    const platform::ConfinedFolder folder(installFolder);
    QFile file;
    if (platform::adoptDescriptor(file, folder.openForReading(kIdFile), QIODevice::ReadOnly)) {
        // The trim drops the newline written with the id. Content that is not 32 lowercase
        // hexadecimal digits is replaced by a fresh id below.
        const QByteArray id = file.read(64).trimmed();
        if (wellFormed(id))
            return QString::fromLatin1(id);
    }
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // 16 random bytes make 32 lowercase hexadecimal digits, the form wellFormed accepts.
    const QByteArray id = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    if (!folder.replaceFile(kIdFile, id + '\n'))
        return {};
    return QString::fromLatin1(id);
}

int RolloutBucket(const QString& installId)
{
    const QByteArray digest = QCryptographicHash::hash(installId.toLatin1(), QCryptographicHash::Sha256);
    // The bucket is the digest's first 8 bytes, read big-endian, taken modulo 100.
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | static_cast<uint8_t>(digest[i]);
    return static_cast<int>(value % 100);
}

int32_t UpdateTarget(int32_t announced, const RolloutSetting& rollout, const QString& installFolder)
{
    // With no newer rollout the id is neither read nor made, so no file is written.
    if (rollout.version <= announced)
        return announced;
    const QString id = InstallId(installFolder);
    if (id.isEmpty()) {
        LogWrite(QStringLiteral("rollout of version %1: no install id can be kept, the install stays at "
                                "version %2.")
                     .arg(rollout.version)
                     .arg(announced));
        return announced;
    }
    const int bucket = RolloutBucket(id);
    // Example: bucket 37 takes part at 40 percent and waits at 37. A share of 0 admits no install,
    // and 100 admits every one.
    const bool inside = bucket < rollout.percent;
    LogWrite(QStringLiteral("rollout of version %1 to %2 %: this install's bucket is %3, %4.")
                 .arg(rollout.version)
                 .arg(rollout.percent)
                 .arg(bucket)
                 .arg(inside ? QStringLiteral("it takes part") : QStringLiteral("it waits")));
    return inside ? rollout.version : announced;
}
