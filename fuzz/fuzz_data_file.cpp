// The data-file reader on a whole file in memory. A rejected file must leave
// the record unchanged; an accepted one, composed again, must read back to
// the same record.

#include <cstddef>
#include <cstdint>

#include "FuzzWindows.h"
#include "print/DataFileIo.h"
#include "unit/DataFile.h"

namespace {

// A fixed date, so that two compositions compare.
QByteArray Composed(const TUnitData& data) { return QByteArray::fromStdString(ComposeDataFile(data, "DATE/TIME")); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A load reads no further than this and reports a read error.
    if (qint64(size) > MaxDataFileSize)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TUnitData record;
    record.Location = "before";
    const QByteArray before = Composed(record);

    try {
        ReadDataFile(bytes, record);
    } catch (const EDataFileRead&) {
        FuzzCheckSameFile(before, Composed(record), "a rejected file changed nothing");
        FUZZ_CHECK(!record.Reached.Any());
        return 0;
    }
    const QByteArray saved = Composed(record);

    TUnitData again;
    try {
        ReadDataFile(std::string_view(saved.constData(), std::size_t(saved.size())), again);
    } catch (const EDataFileRead& e) {
        FuzzFailure(e.what());
    }
    FuzzCheckSameFile(saved, Composed(again), "saved and loaded back");
    return 0;
}
