#pragma once
// x86 program code calls and jumps with a displacement relative to the instruction (E8/E9 rel32). When a
// new build moves code, every call into a function that moved by another amount changes, although it
// still calls the same function. Written as the target's position instead, such a call keeps more of its
// bytes from one version to the next. The builder filters a segment and its reference window before coding
// them; the apply filters the window the same way and undoes the filter on the decoded segment. Positions
// are offsets in the file, so each part of a file is filtered on its own.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace patchfmt {

void EncodeX86Branches(char* data, size_t length, uint64_t fileOffset);
void DecodeX86Branches(char* data, size_t length, uint64_t fileOffset);

// An ELF or PE program for x86 or x86-64, from the first bytes of the file (4 KiB hold the headers).
bool IsX86Program(const QByteArray& head);

} // namespace patchfmt
