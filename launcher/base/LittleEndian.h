#pragma once
// Little-endian writing helpers for the file formats the publisher's tools write (patches, containers,
// archive indexes).

#include <QByteArray>
#include <QString>
#include <cstdint>

void AppendU8(QByteArray& out, uint8_t v);
void AppendU16(QByteArray& out, uint16_t v);
void AppendU32(QByteArray& out, uint32_t v);
void AppendU64(QByteArray& out, uint64_t v);
void AppendText16(QByteArray& out, const QString& text); // u16 length + UTF-8
void AppendText32(QByteArray& out, const QString& text); // u32 length + UTF-8
