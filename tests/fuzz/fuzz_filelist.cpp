// The file list "filecheck.dat": any bytes parse without a fault; paths come out with "/" separators and
// a folder entry always names a folder; a skipped line's number lies within the text.

#include "FuzzCheck.h"
#include "launcher/work/FileList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const FileList list = ParseFileList(text);
    for (const FileListEntry& entry : list.entries) {
        FUZZ_CHECK(!entry.path.contains(QLatin1Char('\\')));
        FUZZ_CHECK(!entry.folder || !entry.path.isEmpty());
    }
    // A skipped line is a real line of the text (a piece of a long line counting as one).
    const qsizetype lines = text.count('\n') + 1 + text.size() / kFileListLineLength;
    for (int number : list.malformedLines)
        FUZZ_CHECK(number >= 1 && number <= lines);
    return 0;
}
