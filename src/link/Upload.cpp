// Data > Upload: the firmware revision and the ten lists of the unit, into
// the State and Statistic windows, with the Upload dialog showing progress.

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <cstring>
#include <string>

#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "data/UnitDataView.h"
#include "link/Exchange.h"
#include "link/PortClosing.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "link/Upload.h"
#include "platform/GeneralNumberText.h"
#include "platform/Wait.h"
#include "unit/DecodeListReply.h"
#include "unit/UnitWaits.h"

namespace {

// True from the start to the end of an upload.
bool uploading = false;

// From the shown dialog to the end; the port is open on entry and closed on
// every way out.
void RunUpload(TForm1& form)
{
    TPortClosing closing(form);

    Form4->Label2->setText(QStringLiteral("Please wait..."));
    Form4->ProgressBar1->setValue(0);
    Form4->show();
    Form4->repaint();
    Sleep(UnitWaits.UploadPauseMs);

    if (!CheckConnection(form)) {
        Form4->Label2->setText(QStringLiteral("Communication failed!"));
        return;
    }

    // One buffer of the list size carries every command and its reply.
    char buffer[ListReplySize];
    std::strcpy(buffer, kFirmwareCommand);
    if (FailUpload(form, ExchangeCommand(form, buffer)))
        return;
    Form2->edtFirmwareRev->SetText(QString::fromLatin1(buffer));
    Form4->ProgressBar1->setValue(kFirmwareProgress);

    for (const TUploadListStep& row : UploadListSteps()) {
        std::strcpy(buffer, row.Command);
        if (FailUpload(form, ExchangeListCommand(form, buffer)))
            return;
        // A reply cut short still shows the lines it had.
        TUnitData data;
        const bool decoded = DecodeListReply(buffer, row.Kind, data, DecimalSeparator());
        ShowUnitData(data);
        if (FailUpload(form, decoded))
            return;
        Form4->ProgressBar1->setValue(row.Progress);
        if (row.PauseAfter)
            Sleep(UnitWaits.UploadPauseMs);
    }

    Form4->Label2->setText(QStringLiteral("Parameters uploaded successfully..."));
    closing.Close();
    form.Timer1->start();
    for (TPointSeries* series : {Form3->StopFrw, Form3->BrakeFrw, Form3->StopBkw, Form3->BrakeBkw})
        series->Repaint();
}

}  // namespace

void TForm1::acDatenUploadExecute()
{
    // Only a handler running inside a wait of the line could get here; the
    // line belongs to that exchange.
    if (IsLineBusy())
        return;
    repaint();
    // The hide still pending from an earlier upload must not cut this one short.
    Timer1->stop();
    // Unticking runs the box's handler, which stops the measurement and closes the port.
    Form6->CheckBox1->setChecked(false);

    bool opened = false;
    {
        TLineBusy busy;
        uploading = true;
        struct TUploadEnd {
            ~TUploadEnd() { uploading = false; }
        } uploadEnd;
        opened = OpenSelectedPort(*this);
        if (opened)
            RunUpload(*this);
    }
    if (!opened)
        ShowCannotOpenPort(*this);
}

void TForm1::Timer1Timer()
{
    // The dialog belongs to the upload in progress; its own end decides.
    if (uploading)
        return;
    Timer1->stop();
    Form4->close();
}
