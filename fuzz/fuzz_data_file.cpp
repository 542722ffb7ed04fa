// The data-file reader on a whole file in memory, through the same path as a
// load: the decoded text is read and checked first, and only a file that
// reads without error is applied to the windows. A rejected file must change
// nothing; an accepted one, saved again, must load back to the same windows.

#include <cstddef>
#include <cstdint>

#include "FuzzWindows.h"
#include "files/DataFileIo.h"
#include "files/DataFileReader.h"
#include "files/DataFileText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzWindows();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A load reads no further than this and reports a read error.
    if (qint64(size) > MaxDataFileSize)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray before = ComposeFixedDataFile();

    TDataFileReader reader;
    try {
        reader.Read(DecodeDataFileText(bytes));
    } catch (const EDataFileRead&) {
        FuzzCheckSameFile(before, ComposeFixedDataFile(), "a rejected file changed nothing");
        FUZZ_CHECK(TakeFuzzMessages().empty());
        return 0;
    }
    reader.Apply();
    const QByteArray saved = ComposeFixedDataFile();

    TDataFileReader again;
    try {
        again.Read(DecodeDataFileText(saved));
    } catch (const EDataFileRead& e) {
        FuzzFailure(e.what());
    }
    again.Apply();
    FuzzCheckSameFile(saved, ComposeFixedDataFile(), "saved and loaded back");
    FUZZ_CHECK(TakeFuzzMessages().empty());
    return 0;
}
