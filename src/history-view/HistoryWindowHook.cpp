// Window > History: the History window, made when it is first asked for.

#include <QMdiArea>
#include <QPainter>
#include <QPixmap>

#include "app/TForm1.h"
#include "data/UnitDataView.h"
#include "history-view/Recording.h"
#include "history-view/THistoryForm.h"
#include "platform/Modal.h"
#include "unit/DataFile.h"
#include "unit/SystemTexts.h"

namespace {

THistoryForm* historyForm = nullptr;

// Open in the History window: the read-out in the State and Statistic
// windows, as File > Open shows a file.
void ShowPastReadout(const std::string& bytes)
{
    TUnitData data;
    try {
        ReadDataFile(bytes, data);
    } catch (const EDataFileRead&) {
        Modal().ShowMessage(Form1, QString::fromUtf8(SystemText::ReadFileError));
        return;
    }
    ShowUnitData(data);
    // The windows show a past read-out now: a save is no longer the upload's.
    DesktopHistory().Forget();
}

}  // namespace

void TForm1::acFensterHistoryExecute()
{
    if (!historyForm) {
        historyForm = new THistoryForm(MdiArea);
        historyForm->OpenReadout = ShowPastReadout;
        QObject::connect(historyForm, &QObject::destroyed, [] { historyForm = nullptr; });
    } else {
        historyForm->Reload();
    }
    historyForm->BringBack();
    // The main window may have become smaller since.
    historyForm->FitInArea();
}

QIcon HistoryIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(QColor(0, 90, 200), 1.5));
    p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(6, 9), QPointF(9, 10), QPointF(13, 4)}));
    p.end();
    return QIcon(pixmap);
}
