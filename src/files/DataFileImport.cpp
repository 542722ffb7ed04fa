/*
 * Loads a CSV data file into the windows. The open action asks for a file, reads it whole and
 * parses it into unit data. Only then does it show that data and record the bytes, the data and
 * the file's modification time (in seconds since the epoch) in the desktop history.
 */
#include <QFileInfo>

#include "app/TForm1.h"
#include "history-view/Recording.h"
#include "print/DataFileIo.h"
#include "data/UnitDataView.h"
#include "platform/Modal.h"
#include "unit/DataFile.h"

void TForm1::acDateiOeffnenExecute()
{
    OpenDialog1.Title = QStringLiteral("Load settings from file...");
    OpenDialog1.Filter = QStringLiteral("CSV-Files |*.csv");
    OpenDialog1.DefaultExt.clear();
    if (!Modal().ExecuteOpen(this, OpenDialog1))
        return;

    QByteArray bytes;
    // Any outcome other than Ok and CannotOpen ends at the read error message below, the same as a
    // parse failure.
    const TReadOutcome outcome = ReadWholeFile(OpenDialog1.FileName, bytes);
    if (outcome == TReadOutcome::CannotOpen) {
        Modal().ShowMessage(this, QStringLiteral("Cannot open this file!"));
        return;
    }

    // Everything is read and checked before the first control changes.
    TUnitData data;
    bool readable = outcome == TReadOutcome::Ok;
    if (readable) {
        try {
            ReadDataFile(std::string_view(bytes.constData(), std::size_t(bytes.size())), data);
        } catch (const EDataFileRead&) {
            readable = false;
        }
    }
    if (!readable) {
        Modal().ShowMessage(this, QStringLiteral("Error while reading this file!"));
        return;
    }
    ShowUnitData(data);
    DesktopHistory().RecordOpened(bytes, data, QFileInfo(OpenDialog1.FileName).lastModified().toSecsSinceEpoch());
}
