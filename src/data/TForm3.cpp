/*
 * Builds the Statistic window: a chart and a table of the four angle lists over AngleRowCount
 * rows, and a table of cycle-time counts over CycleSlotCount slots. Every point and row is created
 * here with a zero value, so later writers such as DecodeListReply and UnitDataView only set
 * values by index and never add. Form3 is the global pointer to the window, null until it is
 * built.
 */
#include "data/TForm3.h"
#include "platform/Fonts.h"

#include <QLabel>

#include "platform/ToolbarImages.h"

#include "common/Numbers.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QMdiArea* area) : TChildForm(area, QStringLiteral("Statistic"), 778, 660)
{
    setObjectName(QStringLiteral("Form3"));
    setFont(FormFont(11));

    Chart1 = new TChart(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setGeometry(0, 0, 561, 385);
    Chart1->setAccessibleName(QStringLiteral("Brake and Stop Angles"));
    Chart1->SetTitle(QStringLiteral("Brake and Stop Angles"));
    Chart1->SetLeftAxis(-40, 40);
    // Drawing and legend order.
    BrakeBkw = &Chart1->AddSeries(QStringLiteral("Brake Angle backward"), clNavy, clBlue);
    StopBkw = &Chart1->AddSeries(QStringLiteral("Stop Angle backward"), clBlue, clAqua);
    StopFrw = &Chart1->AddSeries(QStringLiteral("Stop Angle forward"), clRed, clLightYellow);
    BrakeFrw = &Chart1->AddSeries(QStringLiteral("Brake Angle forward"), clMaroon, clRed);

    ListView1 = new TListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Brake and Stop Angles"));
    ListView1->setGeometry(0, 392, 561, 225);
    ListView1->AddColumn(QStringLiteral("Number"), 60);
    ListView1->AddColumn(QStringLiteral("Brake Angle backward"), 120);
    ListView1->AddColumn(QStringLiteral("Stop Angle backward"), 120);
    ListView1->AddColumn(QStringLiteral("Stop Angle forward"), 120);
    ListView1->AddColumn(QStringLiteral("Brake Angle forward"), 120);
    // Rows are numbered 0 to AngleRowCount-1, each with four "0.0" sub-items in the same
    // one-decimal form the decoders write.
    for (int i = 0; i < AngleRowCount; ++i)
        ListView1->AddRow(QString::number(i),
                          {QStringLiteral("0.0"), QStringLiteral("0.0"), QStringLiteral("0.0"), QStringLiteral("0.0")});

    const struct {
        TPointSeries* series;
        TColor color;
    } points[] = {{StopFrw, clRed}, {BrakeFrw, clMaroon}, {StopBkw, clBlue}, {BrakeBkw, clNavy}};
    // Each series gets AngleRowCount zero points, so SetYValue for any row has a point to set.
    // Each point takes its series' first colour.
    for (const auto& p : points)
        for (int i = 0; i < AngleRowCount; ++i)
            p.series->AddY(0.0, QString(), p.color);

    ListView2 = new TListView(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setAccessibleName(QStringLiteral("Cycle Time Statistic"));
    ListView2->setGeometry(576, 24, 177, 593);
    ListView2->SetCaptionsEditable(true);
    ListView2->AddColumn(QStringLiteral("Time"), 80);
    ListView2->AddColumn(QStringLiteral("Count"), 120);
    // Row captions come from the window form of CycleSlotLabel. Each count starts as "     0", the
    // width-6 text the decoder writes for a zero.
    for (int s = 0; s < CycleSlotCount; ++s)
        ListView2->AddRow(QString::fromStdString(CycleSlotLabel(s, TSlotLabel::Window)), {QStringLiteral("     0")});

    Label1 = new QLabel(QStringLiteral("Cycle Time Statistic"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(624, 8);
    Label1->adjustSize();

    // Tab moves from the chart to the angle table, then to the histogram.
    QWidget::setTabOrder(Chart1, ListView1);
    QWidget::setTabOrder(ListView1, ListView2);
    FinishCreation(MakeToolbarImages()[4]);
}
