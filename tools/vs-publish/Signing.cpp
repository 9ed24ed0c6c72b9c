/*
 * Makes the Ed25519 key pair for signed launcher updates and writes detached signatures with it,
 * using OpenSSL's EVP interface. GenerateUpdateKeys stores both keys as hex text, the private one
 * readable by its owner alone. SignUpdateFile reads such a private key back, signs the bytes
 * updatesig::SignedMessage gives for a file, and writes the raw signature beside it.
 */
#include "Signing.h"

#include "launcher/app/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <memory>
#include <openssl/evp.h>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Goes through a QSaveFile, which writes a temporary file and renames it onto path only on commit,
// so a failed write leaves no half-written key behind.
bool writeText(const QString& path, const QByteArray& text, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The key is private from its first byte on: the permissions are set before anything is written.
    if (!file.setPermissions(permissions))
        return false;
    file.write(text);
    return file.commit();
}

} // namespace

SigningResult GenerateUpdateKeys(const QString& outDir)
{
    SigningResult result;
    QDir().mkpath(outDir);
    // A failed generation leaves key null, which the check below catches before either raw read;
    // each raw key is 32 bytes.
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    unsigned char privateKey[32];
    unsigned char publicKey[32];
    size_t privateLength = sizeof privateKey;
    size_t publicLength = sizeof publicKey;
    if (!key || EVP_PKEY_get_raw_private_key(key.get(), privateKey, &privateLength) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), publicKey, &publicLength) != 1) {
        result.error = QStringLiteral("cannot make a key pair");
        return result;
    }
    const QString privatePath = outDir + QStringLiteral("/update-private.key");
    const QString publicPath = outDir + QStringLiteral("/update-public.key");
    // Each key is stored as 64 lowercase hex digits and a newline; the newline is trimmed from the
    // public one before it is returned for printing.
    const QByteArray privateHex = QByteArray(reinterpret_cast<const char*>(privateKey), 32).toHex() + '\n';
    const QByteArray publicHex = QByteArray(reinterpret_cast<const char*>(publicKey), 32).toHex() + '\n';
    // The private key gets owner read and write only (0600); the public key is readable by
    // everyone (0644).
    if (!writeText(privatePath, privateHex, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !writeText(publicPath, publicHex,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther)) {
        result.error = QStringLiteral("cannot write the keys in %1").arg(outDir);
        return result;
    }
    result.ok = true;
    result.output = publicHex.trimmed();
    return result;
}

SigningResult SignUpdateFile(const QString& privateKeyFile, const QString& file)
{
    SigningResult result;
    QFile keyFile(privateKeyFile);
    // A key file that cannot be opened, or whose trimmed text does not decode to exactly 32 bytes,
    // is refused with the same message.
    const QByteArray raw =
        keyFile.open(QIODevice::ReadOnly) ? QByteArray::fromHex(keyFile.readAll().trimmed()) : QByteArray();
    if (raw.size() != 32) {
        result.error = QStringLiteral("%1 is not a private key").arg(privateKeyFile);
        return result;
    }
    const QByteArray message = updatesig::SignedMessage(file);
    // An empty message is taken to mean the file could not be read.
    if (message.isEmpty()) {
        result.error = QStringLiteral("cannot read %1").arg(file);
        return result;
    }
    KeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.constData()), 32),
               &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[updatesig::kSignatureLength];
    size_t length = sizeof signature;
    // Ed25519 takes no separate digest, so the digest argument is null and the message is signed
    // in one EVP_DigestSign call; length comes back as the signature's size.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1) {
        result.error = QStringLiteral("cannot sign %1").arg(file);
        return result;
    }
    // output is set before writing so the error below names the .sig path; the signature is
    // written as raw bytes, not hex.
    result.output = file + QStringLiteral(".sig");
    QSaveFile out(result.output);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(signature), static_cast<qint64>(length)) < 0 ||
        !out.commit()) {
        result.error = QStringLiteral("cannot write %1").arg(result.output);
        return result;
    }
    result.ok = true;
    return result;
}
