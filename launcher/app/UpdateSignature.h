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
// True only for a well-formed key and a signature that matches the file.
bool VerifyFile(const QString& filePath, const QByteArray& signature, const QByteArray& publicKey);
// The same for a file already open (read from its start).
bool VerifyOpenFile(QFile& file, const QByteArray& signature, const QByteArray& publicKey);
// 64 hexadecimal digits → 32 bytes; empty when the text is not that.
QByteArray ParsePublicKey(const QString& hex);

} // namespace updatesig
