#pragma once
// Streaming message digests from OpenSSL (SHA-1 for the client container, SHA-256 for patches, SHA-512
// for launcher signatures).

#include <QByteArray>
#include <QString>
#include <optional>

class QFile;
struct evp_md_ctx_st;

class Digest {
public:
    enum class Algorithm { Sha1, Sha256, Sha512 };

    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* data, size_t size);
    // The digest of everything given so far; the object starts over afterwards.
    QByteArray finish();

    // The digest of a whole file, read in 1 MiB pieces; empty when the file cannot be read.
    static std::optional<QByteArray> ofFile(Algorithm algorithm, const QString& path);
    // The same for a file already open, read from where it stands to its end.
    static std::optional<QByteArray> ofOpenFile(Algorithm algorithm, QFile& file);

private:
    Algorithm m_algorithm;
    evp_md_ctx_st* m_ctx;
};
