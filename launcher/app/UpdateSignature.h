#pragma once
// Signed launcher updates: the publisher signs the SHA-512 digest of a new launcher file with its Ed25519
// private key and publishes the 64-byte signature beside the file ("<object>.sig"). The launcher only
// holds the public key (32 bytes, written as 64 hexadecimal digits).

#include <QByteArray>
#include <QString>

class QFile;

namespace updatesig {

constexpr int kPublicKeyLength = 32;
constexpr int kSignatureLength = 64;

// The message that is signed: the SHA-512 digest of the file; empty when it cannot be read.
QByteArray SignedMessage(const QString& filePath);
// Opens the file once, never through a link, and checks on that descriptor that the signature stored in
// signaturePath matches it. The descriptor (which `file` owns and closes), or -1 with the reason.
int OpenVerified(const QString& path, const QString& signaturePath, const QByteArray& publicKey, QFile& file,
                 QString* reason);
// 64 hexadecimal digits → 32 bytes; empty when the text is not that.
QByteArray ParsePublicKey(const QString& hex);

} // namespace updatesig
