/*
 * Checks launcher update files against the publisher's Ed25519 key with OpenSSL, where the signed
 * message is the file's SHA-512 digest. OpenVerified opens the file once by descriptor, without
 * following a link, and gives that descriptor to the caller's QFile. It then computes the digest
 * through that same QFile and verifies the signature on it, so the file that was checked is the
 * file the caller keeps. ParsePublicKey turns the configured hexadecimal key into the raw bytes
 * that verifyMessage needs.
 */
#include "launcher/app/UpdateSignature.h"

#include "launcher/base/Digest.h"

#include <QFile>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace updatesig {

QByteArray SignedMessage(const QString& filePath)
{
    // An unreadable file gives an empty array, and verifyMessage rejects an empty message.
    return Digest::ofFile(Digest::Algorithm::Sha512, filePath).value_or(QByteArray());
}

QByteArray ParsePublicKey(const QString& hex)
{
    const QString text = hex.trimmed();
    // The length is checked first: a 32-byte key needs exactly 64 characters after trimming.
    if (text.size() != 2 * kPublicKeyLength)
        return {};
    for (QChar c : text) {
        // Digits and a to f in either case are accepted; any other character rejects the whole
        // text.
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return {};
    }
    return QByteArray::fromHex(text.toLatin1());
}

namespace {

bool verifyMessage(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    // Wrong lengths and an empty message, meaning a digest that could not be computed, are
    // rejected before any OpenSSL call.
    if (signature.size() != kSignatureLength || publicKey.size() != kPublicKeyLength || message.isEmpty())
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest: Init gets none, and the whole message goes to
    // EVP_DigestVerify in one call.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

} // namespace

int OpenVerified(const QString& path, const QString& signaturePath, const QByteArray& publicKey, QFile& file,
                 QString* reason)
{
    QFile signatureFile(signaturePath);
    const QByteArray signature =
        signatureFile.open(QIODevice::ReadOnly) ? signatureFile.read(128) : QByteArray();
    // O_NOFOLLOW makes the open fail when the last path element is a symbolic link. O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // When QFile did not take the descriptor, it is closed here because nothing else owns it.
        if (fd >= 0)
            ::close(fd);
        *reason = QStringLiteral("it cannot be read.");
        return -1;
    }
    // The digest is read from the descriptor's current position, which is the start of the file
    // that was just opened.
    if (!verifyMessage(Digest::ofOpenFile(Digest::Algorithm::Sha512, file).value_or(QByteArray()), signature,
                       publicKey)) {
        *reason = QStringLiteral("its signature does not match the publisher's key.");
        return -1;
    }
    return fd;
}

} // namespace updatesig
