// Data > Upload: the firmware revision and the ten lists of the unit, into
// the State and Statistic windows, with the Upload dialog showing progress.

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <exception>
#include <string>

#include "app/TForm1.h"
#include "data/UnitDataView.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "history-view/Recording.h"
#include "link/Exchange.h"
#include "link/PortClosing.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "link/Upload.h"
#include "platform/GeneralNumberText.h"
#include "platform/Wait.h"
#include "unit/DecodeListReply.h"
#include "unit/SystemTexts.h"
#include "unit/UnitWaits.h"

namespace {

// True from the start to the end of an upload.
bool uploading = false;

// From the shown dialog to the end; the port is open on entry and closed on
// every way out. The windows follow the record as each step comes in, and
// keep what was decoded before a failure.
void RunUpload(TForm1& form)
{
    TPortClosing closing(form);

    Form4->Label2->setText(QString::fromUtf8(SystemText::PleaseWait));
    Form4->ProgressBar1->setValue(0);
    Form4->show();
    Form4->repaint();

    TUnitData data;
    TLinkResult failed;
    try {
        failed = form.Link->Upload(
            data,
            [&data](int percent, const std::string&) {
                ShowUnitData(data);
                Form4->ProgressBar1->setValue(percent);
            },
            DecimalSeparator());
        // A reply cut short still shows the lines it had.
        ShowUnitData(data);
    } catch (const std::exception&) {
        // A window that refuses a value ends the upload as a reply that
        // cannot be taken; the link has closed the port on its way out.
        failed = TUnitError{TUnitErrorKind::UploadError, 0, {}};
    }
    if (failed) {
        Form4->Label2->setText(QString::fromUtf8(MessageOf(failed->Kind)));
        return;
    }

    Form4->Label2->setText(QString::fromUtf8(SystemText::Uploaded));
    // Kept at once, under the location in Project Information now.
    DesktopHistory().RecordUpload(GatherUnitData(), form.SelectedPort);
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
