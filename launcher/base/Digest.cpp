#include "launcher/base/Digest.h"

#include <QFile>
#include <algorithm>
#include <openssl/evp.h>

namespace {
const EVP_MD* mdOf(Digest::Algorithm algorithm)
{
    switch (algorithm) {
    case Digest::Algorithm::Sha1:
        return EVP_sha1();
    case Digest::Algorithm::Sha256:
        return EVP_sha256();
    case Digest::Algorithm::Sha512:
        return EVP_sha512();
    }
    return EVP_sha256();
}
} // namespace

Digest::Digest(Algorithm algorithm) : m_algorithm(algorithm), m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_ctx, mdOf(m_algorithm), nullptr);
}

Digest::~Digest()
{
    EVP_MD_CTX_free(m_ctx);
}

void Digest::update(const void* data, size_t size)
{
    EVP_DigestUpdate(m_ctx, data, size);
}

QByteArray Digest::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx, out, &length);
    EVP_DigestInit_ex(m_ctx, mdOf(m_algorithm), nullptr);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

std::optional<QByteArray> Digest::ofFile(Algorithm algorithm, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return ofOpenFile(algorithm, file);
}

std::optional<QByteArray> Digest::ofOpenFile(Algorithm algorithm, QFile& file)
{
    Digest digest(algorithm);
    // A small file is read with a buffer of its size: most game files are far below the 1 MiB that a large
    // one is read in, and each such buffer is a fresh mapping of the system's.
    QByteArray buffer(std::clamp<qint64>(file.size(), 1, 1 << 20), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digest.update(buffer.constData(), static_cast<size_t>(n));
    }
    return digest.finish();
}
