#pragma once
// The publisher's side of signed launcher updates: an Ed25519 key pair and detached signatures.

#include <QString>

struct SigningResult {
    bool ok = false;
    QString error;
    QString output; // what was written
};

// Writes "update-private.key" (mode 0600) and "update-public.key", each 64 hexadecimal digits.
SigningResult GenerateUpdateKeys(const QString& outDir);
// Writes "<file>.sig": the signature of the file's SHA-512 digest.
SigningResult SignUpdateFile(const QString& privateKeyFile, const QString& file);
