/*
 * Saves what the windows show as a CSV data file. The save action first shows the project
 * information dialog, then asks for a file name. It composes the file from the gathered unit data,
 * stamped with the current date and time, and writes it whole. Only a successful write is recorded
 * in the desktop history; a failed one shows the system's reason and returns.
 */
#include "files/DataFileExport.h"

#include <QFile>

#include "app/TForm1.h"
#include "common/WholeFile.h"
#include "data/UnitDataView.h"
#include "files/TForm5.h"
#include "history-view/Recording.h"
#include "platform/DateTimeText.h"
#include "platform/GeneralNumberText.h"
#include "platform/Modal.h"
#include "unit/DataFile.h"
#include "unit/SystemTexts.h"

QString DateTimeText(const QDateTime& now) { return DateToStr(now.date()) + QLatin1Char('/') + TimeToStr(now.time()); }

QByteArray ComposeDataFile(const QDateTime& now)
{
    return QByteArray::fromStdString(
        ComposeDataFile(GatherUnitData(), DateTimeText(now).toStdString(), DecimalSeparator()));
}

void TForm1::acDateiSpeichernExecute()
{
    // Shown on every save, before the file name is asked for.
    Modal().ShowModal(*Form5);

    SaveDialog1.Title = QStringLiteral("Save settings to file...");
    SaveDialog1.Filter = QStringLiteral("CSV-Files |*.csv");
    SaveDialog1.DefaultExt = QStringLiteral("csv");
    if (!Modal().ExecuteSave(this, SaveDialog1))
        return;

    // Composed once, so the bytes written to the file and the bytes recorded in the history are
    // the same.
    const QByteArray content = ComposeDataFile(QDateTime::currentDateTime());
    try {
        WriteFileWhole(QFile::encodeName(SaveDialog1.FileName).toStdString(),
                       std::string_view(content.constData(), std::size_t(content.size())));
    } catch (const EWholeFile& e) {
        // The system's reason stands beneath the unchanged message.
        Modal().ShowMessage(this, QString::fromUtf8(SystemText::CannotWriteFile), QString::fromLocal8Bit(e.what()));
        return;
    }
    DesktopHistory().RecordSaved(content);
}
