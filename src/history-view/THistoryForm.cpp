#include "history-view/THistoryForm.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history-view/HistoryPlots.h"
#include "history/HistoryStore.h"

namespace {

QString Date(std::int64_t t)
{
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QIcon HealthLight(THealthLevel level)
{
    const QColor color = level == THealthLevel::Alarm  ? QColor(210, 0, 0)
                         : level == THealthLevel::Warn ? QColor(235, 170, 0)
                                                       : QColor(0, 170, 0);
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return QIcon(pixmap);
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TTrendPlots::TTrendPlots(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TrendPlots"));
    setAccessibleName(QStringLiteral("Trend plots"));
    setMinimumSize(400, 300);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TTrendPlots::SetUnit(std::vector<TReadoutRow> readouts, std::vector<TTrendRow> trend)
{
    readouts_ = std::move(readouts);
    trend_ = std::move(trend);
    first_ = second_ = readouts_.empty() ? 0 : readouts_.size() - 1;
    update();
}

void TTrendPlots::SetHistograms(std::size_t first, std::size_t second)
{
    first_ = first;
    second_ = second;
    update();
}

void TTrendPlots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (trend_.empty()) {
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No read-outs"));
        return;
    }
    const double w = width() / 2.0, h = height() / 2.0;
    DrawCounterPlot(p, QRectF(0, 0, w, h), trend_);
    DrawHistogramOverlay(p, QRectF(w, 0, w, h), readouts_[first_].Values.CycleCounts,
                         QStringLiteral("#%1").arg(readouts_[first_].Id), readouts_[second_].Values.CycleCounts,
                         QStringLiteral("#%1").arg(readouts_[second_].Id));
    DrawAnglePlot(p, QRectF(0, h, w, h), trend_, TAnglePlot::Stop);
    DrawAnglePlot(p, QRectF(w, h, w, h), trend_, TAnglePlot::Brake);
}

THistoryForm::THistoryForm(QMdiArea* area, std::string databasePath)
    : TChildForm(area, QStringLiteral("History"), 1000, 680), path_(std::move(databasePath))
{
    setObjectName(QStringLiteral("HistoryForm"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    Problem = new QLabel(this);
    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->hide();
    outer->addWidget(Problem);

    auto* split = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(split, 1);

    Units = new QTreeWidget(split);
    Units->setObjectName(QStringLiteral("Units"));
    Units->setAccessibleName(QStringLiteral("Units"));
    Units->setHeaderLabels({QStringLiteral("Unit"), QStringLiteral("Last read-out"), QStringLiteral("Read-outs"),
                            QStringLiteral("Named by"), QStringLiteral("Location"), QStringLiteral("Port"),
                            QStringLiteral("PC")});
    Units->setRootIsDecorated(false);
    connect(Units, &QTreeWidget::itemSelectionChanged, this, &THistoryForm::ShowUnit);

    auto* right = new QWidget(split);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    HealthText = new QLabel(right);
    HealthText->setObjectName(QStringLiteral("HealthText"));
    HealthText->setWordWrap(true);
    HealthText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(HealthText);

    auto* middle = new QSplitter(Qt::Vertical, right);
    column->addWidget(middle, 1);
    Readouts = new QTreeWidget(middle);
    Readouts->setObjectName(QStringLiteral("Readouts"));
    Readouts->setAccessibleName(QStringLiteral("Read-outs"));
    Readouts->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Taken"), QStringLiteral("Source"),
                               QStringLiteral("Segment"), QStringLiteral("Cycles"), QStringLiteral("Health"),
                               QStringLiteral("Note")});
    Readouts->setRootIsDecorated(false);
    Readouts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(Readouts, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto rows = SelectedRows();
        if (rows.size() == 1)
            Plots->SetHistograms(static_cast<std::size_t>(rows[0]), static_cast<std::size_t>(rows[0]));
        else if (rows.size() >= 2)
            Plots->SetHistograms(static_cast<std::size_t>(rows[0]), static_cast<std::size_t>(rows[1]));
    });

    Plots = new TTrendPlots(middle);
    Comparison = new QTableWidget(middle);
    Comparison->setObjectName(QStringLiteral("Comparison"));
    Comparison->setAccessibleName(QStringLiteral("Comparison"));
    Comparison->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Comparison->verticalHeader()->hide();
    Comparison->hide();
    middle->setStretchFactor(0, 2);
    middle->setStretchFactor(1, 5);

    auto* buttons = new QHBoxLayout();
    CompareButton = new QPushButton(QStringLiteral("Compare"), right);
    CompareButton->setObjectName(QStringLiteral("CompareButton"));
    OpenButton = new QPushButton(QStringLiteral("Open"), right);
    OpenButton->setObjectName(QStringLiteral("OpenButton"));
    ServiceButton = new QPushButton(QStringLiteral("After service"), right);
    ServiceButton->setObjectName(QStringLiteral("ServiceButton"));
    ServiceButton->setToolTip(QStringLiteral("Mark the read-out as the first after a service: the health rules "
                                             "compare the later ones with it"));
    auto* reload = new QPushButton(QStringLiteral("Refresh"), right);
    reload->setObjectName(QStringLiteral("RefreshButton"));
    for (auto* b : {CompareButton, OpenButton, ServiceButton, reload})
        buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(CompareButton, &QPushButton::clicked, this, &THistoryForm::CompareClick);
    connect(OpenButton, &QPushButton::clicked, this, &THistoryForm::OpenClick);
    connect(ServiceButton, &QPushButton::clicked, this, &THistoryForm::ServiceClick);
    connect(reload, &QPushButton::clicked, this, &THistoryForm::Reload);

    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    FinishCreation(HistoryIcon());
    Reload();
}

void THistoryForm::Reload()
{
    const QString selected = Units->currentItem() ? Units->currentItem()->text(0) : QString();
    Units->clear();
    Problem->hide();
    try {
        const auto store = OpenHistoryStore(path_);
        for (const auto& unit : store->Units()) {
            const auto rows = store->Readouts(unit.Unit);
            const auto trend = TrendOf(rows);
            const THealthReport health = HealthOf(trend, trend.size() - 1);
            auto* item = new QTreeWidgetItem(Units, {Text(unit.Unit.Name), Date(unit.Last), QString::number(unit.Count),
                                                     QString::fromLatin1(NamedByText(unit.Unit.Named)),
                                                     Text(unit.Location), Text(unit.Port), Text(unit.Host)});
            item->setData(0, Qt::UserRole, unit.Unit.Named);
            item->setIcon(0, HealthLight(health.Level));
            item->setToolTip(0, QString::fromLatin1(LevelName(health.Level)));
        }
    } catch (const EHistory& e) {
        Problem->setText(Text(e.what()));
        Problem->show();
    }
    Units->resizeColumnToContents(0);
    if (!selected.isEmpty())
        SelectUnit(selected);
    else if (Units->topLevelItemCount() > 0)
        Units->setCurrentItem(Units->topLevelItem(0));
    ShowUnit();
}

void THistoryForm::SelectUnit(const QString& unit)
{
    const auto found = Units->findItems(unit, Qt::MatchExactly, 0);
    if (!found.isEmpty())
        Units->setCurrentItem(found.first());
}

void THistoryForm::SelectReadouts(const std::vector<int>& rows)
{
    Readouts->clearSelection();
    for (const int r : rows)
        if (auto* item = Readouts->topLevelItem(r))
            item->setSelected(true);
}

std::vector<int> THistoryForm::SelectedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < Readouts->topLevelItemCount(); ++i)
        if (Readouts->topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}

void THistoryForm::ShowUnit()
{
    Readouts->clear();
    Comparison->hide();
    rows_.clear();
    trend_.clear();
    HealthText->clear();
    if (Units->currentItem()) {
        try {
            const QTreeWidgetItem* unit = Units->currentItem();
            rows_ =
                OpenHistoryStore(path_)->Readouts({unit->text(0).toStdString(), unit->data(0, Qt::UserRole).toBool()});
        } catch (const EHistory& e) {
            Problem->setText(Text(e.what()));
            Problem->show();
        }
    }
    trend_ = TrendOf(rows_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        const THealthLevel level = HealthOf(trend_, i).Level;
        QString note = r.AfterService ? QStringLiteral("after service") : QString();
        if (i > 0 && r.Segment != rows_[i - 1].Segment)
            note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("new segment");
        auto* item = new QTreeWidgetItem(Readouts, {QString::number(r.Id), Date(r.TakenAt),
                                                    QString::fromLatin1(SourceName(r.Source)),
                                                    QString::number(r.Segment), QString::number(r.Values.Cycles),
                                                    QString::fromLatin1(LevelName(level)), note});
        item->setIcon(5, HealthLight(level));
    }
    for (int c = 0; c < Readouts->columnCount(); ++c)
        Readouts->resizeColumnToContents(c);
    Plots->SetUnit(rows_, trend_);
    if (!trend_.empty()) {
        const THealthReport health = HealthOf(trend_, trend_.size() - 1);
        QString text = QStringLiteral("<b>%1</b> against the baseline #%2 of %3")
                           .arg(QString::fromLatin1(LevelName(health.Level)))
                           .arg(trend_[health.Baseline].Id)
                           .arg(Date(trend_[health.Baseline].TakenAt));
        for (const auto& f : health.Findings)
            if (f.Level != THealthLevel::Pass)
                text += QStringLiteral("<br>%1: %2").arg(QString::fromLatin1(LevelName(f.Level)),
                                                          Text(f.Reason).toHtmlEscaped());
        HealthText->setText(text);
        Readouts->scrollToItem(Readouts->topLevelItem(Readouts->topLevelItemCount() - 1));
    }
}

void THistoryForm::CompareClick()
{
    auto rows = SelectedRows();
    if (rows.size() == 1 && rows[0] > 0)
        rows.insert(rows.begin(), rows[0] - 1);
    if (rows.size() < 2)
        return;
    const TReadoutRow& a = rows_[static_cast<std::size_t>(rows.front())];
    const TReadoutRow& b = rows_[static_cast<std::size_t>(rows.back())];
    struct TLine {
        QString What, A, B, Change;
    };
    std::vector<TLine> lines;
    const auto text = [&](const char* what, const std::string& x, const std::string& y) {
        lines.push_back({QString::fromLatin1(what), Text(x), Text(y), x == y ? QString() : QStringLiteral("changed")});
    };
    const auto counter = [&](const char* what, std::int64_t x, std::int64_t y) {
        lines.push_back({QString::fromLatin1(what), QString::number(x), QString::number(y),
                         QStringLiteral("%1%2").arg(y >= x ? QStringLiteral("+") : QString()).arg(y - x)});
    };
    text("Firmware Revision", a.Values.Firmware, b.Values.Firmware);
    text("Function", a.Values.Function, b.Values.Function);
    lines.push_back({QStringLiteral("Lock Angle"), QString::number(a.Values.LockAngle),
                     QString::number(b.Values.LockAngle),
                     a.Values.LockAngle == b.Values.LockAngle ? QString() : QStringLiteral("changed")});
    counter("Number of Cycles", a.Values.Cycles, b.Values.Cycles);
    counter("Number of Overruns forward", a.Values.OverrunsFrw, b.Values.OverrunsFrw);
    counter("Number of Overruns backward", a.Values.OverrunsBkw, b.Values.OverrunsBkw);
    counter("Number of Abortions", a.Values.Aborts, b.Values.Aborts);
    const auto& lamps = LampFields();
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        const bool x = a.Values.Lamp(static_cast<int>(i)), y = b.Values.Lamp(static_cast<int>(i));
        if (x != y)
            lines.push_back({QStringLiteral("%1: %2").arg(QString::fromLatin1(lamps[i].Group),
                                                          QString::fromLatin1(lamps[i].Caption)),
                             x ? QStringLiteral("on") : QStringLiteral("off"),
                             y ? QStringLiteral("on") : QStringLiteral("off"), QStringLiteral("switched")});
    }
    Comparison->clear();
    Comparison->setColumnCount(4);
    Comparison->setRowCount(static_cast<int>(lines.size()));
    Comparison->setHorizontalHeaderLabels({QString(), QStringLiteral("#%1 %2").arg(a.Id).arg(Date(a.TakenAt)),
                                           QStringLiteral("#%1 %2").arg(b.Id).arg(Date(b.TakenAt)),
                                           QStringLiteral("Change")});
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
        const TLine& l = lines[static_cast<std::size_t>(r)];
        int c = 0;
        for (const QString& cell : {l.What, l.A, l.B, l.Change})
            Comparison->setItem(r, c++, new QTableWidgetItem(cell));
    }
    Comparison->resizeColumnsToContents();
    Comparison->show();
    Plots->SetHistograms(static_cast<std::size_t>(rows.front()), static_cast<std::size_t>(rows.back()));
}

void THistoryForm::OpenClick()
{
    const auto rows = SelectedRows();
    if (rows.size() != 1 || !OpenReadout)
        return;
    try {
        const auto store = OpenHistoryStore(path_);
        if (const auto bytes = store->Bytes(rows_[static_cast<std::size_t>(rows[0])].Id))
            OpenReadout(*bytes);
    } catch (const EHistory& e) {
        Problem->setText(Text(e.what()));
        Problem->show();
    }
}

void THistoryForm::ServiceClick()
{
    const auto rows = SelectedRows();
    if (rows.size() != 1)
        return;
    const TReadoutRow& row = rows_[static_cast<std::size_t>(rows[0])];
    try {
        const auto store = OpenHistoryStore(path_);
        store->SetAfterService(row.Id, !row.AfterService);
    } catch (const EHistory& e) {
        Problem->setText(Text(e.what()));
        Problem->show();
    }
    const int keep = rows[0];
    Reload();
    SelectReadouts({keep});
}
