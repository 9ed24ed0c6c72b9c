#pragma once
// The product version lives in the program file itself, so that it can be read from any launcher file,
// running or just downloaded. Every program of the project carries one marker in its read-only data:
//   "\x01VSFILEINFO\x01ProductVersion=1, 0, 0, 7\0"
// (the stand-in for a Windows version resource's "ProductVersion" string).

#include <QString>

// One item of a file's embedded version information; empty when the file has none.
QString GetFileVersionString(const QString& filePath, const QString& itemName);
// The same item in a program's bytes.
QString VersionStringIn(QByteArrayView contents, const QString& itemName);

// "1, 0, 0, 7" → "1.0.0.7".
QString NormalizeVersionText(const QString& text);
// The number compared between versions: the text without "1.0.0.", read by its leading digits.
long VersionNumber(const QString& dottedVersion);
