/*
 * The History window: units with their health, the selected unit's read-outs, a health summary,
 * trend plots and a comparison table. THistoryWatch polls the history on its own thread and posts
 * results to Watched on the window's thread; Reload does the same directly. ShowUnits rebuilds the
 * unit list, then ShowUnit loads that unit into rows_ and trend_. FillReadouts, ShowHistograms,
 * CompareClick and ShowComparison all index these by row position. compared_ holds the compared
 * pair by read-out id, so it survives a reload that shifts rows.
 */
#include "history-view/THistoryForm.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QMdiArea>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/Numbers.h"
#include "history/Forwarder.h"
#include "history/HistoryStore.h"
#include "history/PgDatabase.h"
#include "history/RuleValues.h"
#include "print/HistoryPlots.h"

namespace {

// Local time, to the minute.
QString Date(std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

QIcon HealthLight(THealthLevel level)
{
    // Red for Alarm, amber for Warn, green for any other level.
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

QString Level(THealthLevel level) { return QString::fromLatin1(LevelName(level)); }

const QString kCompareHint = QStringLiteral("Select two read-outs with Ctrl-click to compare them; one selected (or "
                                            "none: the latest) is compared with its baseline.");

// A value of the comparison: two decimals, a sign on a change.
QString Number(const std::optional<double>& v, bool signedChange = false)
{
    if (!v)
        return QStringLiteral("none");
    const std::string text = FormatFixed(*v, 2);
    // A plus only for a positive change that does not print as zero: 0.004 prints 0.00 with no
    // sign, while 0.006 prints 0.01 and becomes +0.01.
    if (signedChange && text.find_first_not_of("-0.") != std::string::npos && *v > 0)
        return QStringLiteral("+") + Text(text);
    // A negative value that rounds to zero, such as -0.001 printing -0.00, is shown as 0.00.
    return Text(text == "-0.00" ? "0.00" : text);
}

}  // namespace

// Asks the history every so often, on a thread of its own so that a slow
// server never holds up the window, whether it changed; when it did, reads
// the units with their health there too and hands them to the window.
class THistoryWatch : public QObject {
public:
    using TChanged = std::function<void(const THistoryMark&, const std::vector<THistoryUnit>&)>;
    using TFailed = std::function<void(const std::string&)>;

    // `known`: the history as the window shows it already.
    THistoryWatch(std::string where, std::chrono::milliseconds every, std::optional<THistoryMark> known,
                  TChanged changed, TFailed failed)
        : where_(std::move(where)), every_(every), known_(known), changed_(std::move(changed)),
          failed_(std::move(failed)), thread_([this] { Run(); })
    {}
    // stopping_ is set under the lock before notifying, so Run cannot miss it between its check
    // and its wait. join then waits for any poll in progress, which may include a slow server
    // call.
    ~THistoryWatch() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    // The store is opened on this thread and kept across polls; after a failure it is dropped and
    // opened again on the next poll. Units are read again when the mark moved or after a failure,
    // so a recovered history is shown once more. Results are queued to this object, which lives on
    // the thread that made it, so changed_ and failed_ run on the window's thread.
    void Run()
    {
        std::unique_ptr<IHistoryStore> store;
        std::optional<THistoryMark> last = known_;
        std::string problem;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The lock is released while asking the history, so the destructor can set stopping_
            // in the meantime.
            lock.unlock();
            try {
                if (!store)
                    store = OpenHistoryStore(where_);
                const THistoryMark mark = store->Mark();
                if (mark != last || !problem.empty()) {
                    auto units = HistoryUnitsOf(*store);
                    last = mark;
                    problem.clear();
                    QMetaObject::invokeMethod(
                        this, [this, mark, units = std::move(units)] { changed_(mark, units); }, Qt::QueuedConnection);
                }
            } catch (const std::exception& e) {
                // Said once, not every time it is asked.
                store.reset();
                // The same error text again is not posted; a different one is.
                if (problem != e.what()) {
                    problem = e.what();
                    QMetaObject::invokeMethod(
                        this, [this, why = problem] { failed_(why); }, Qt::QueuedConnection);
                }
            }
            lock.lock();
            // Waits every_ or until stopping; the predicate also covers spurious wakeups.
            wake_.wait_for(lock, every_, [this] { return stopping_; });
        }
    }

    std::string where_;
    std::chrono::milliseconds every_;
    std::optional<THistoryMark> known_;
    TChanged changed_;
    TFailed failed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts when everything above is made
};

// Each unit's health is judged at its latest read-out. A unit with an empty trend stays Pass with
// no reason. The whole trend of every unit is read, so the cost grows with the history.
std::vector<THistoryUnit> HistoryUnitsOf(IHistoryStore& store)
{
    std::vector<THistoryUnit> units;
    for (auto& summary : store.Units()) {
        THistoryUnit unit{std::move(summary), THealthLevel::Pass, {}};
        const auto trend = store.Trend(unit.Summary.Unit);
        if (!trend.empty()) {
            const THealthReport health = HealthOf(trend, trend.size() - 1);
            unit.Level = health.Level;
            if (const THealthFinding* raising = RaisingFinding(health))
                unit.Reason = raising->Reason;
        }
        units.push_back(std::move(unit));
    }
    // The store lists them by name; the worst first keeps that order within a level.
    std::stable_sort(units.begin(), units.end(), [](const THistoryUnit& a, const THistoryUnit& b) {
        // Higher numeric level first; stable_sort keeps the store's name order among equal levels.
        return static_cast<int>(a.Level) > static_cast<int>(b.Level);
    });
    return units;
}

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

// By default the histograms show the latest read-out against the start of its baseline. With no
// read-outs both indices are 0.
void TTrendPlots::SetUnit(std::vector<TReadoutRow> readouts, std::vector<TTrendRow> trend)
{
    readouts_ = std::move(readouts);
    trend_ = std::move(trend);
    second_ = readouts_.empty() ? 0 : readouts_.size() - 1;
    first_ = trend_.empty() ? 0 : BaselineStart(trend_, second_);
    update();
}

// paintEvent indexes readouts_ with these unchecked, so both must be below its size.
void TTrendPlots::SetHistograms(std::size_t first, std::size_t second)
{
    first_ = first;
    second_ = second;
    update();
}

QString TTrendPlots::Label(std::size_t index) const
{
    // A read-out is labelled baseline when it is where its own baseline starts.
    const bool baseline = BaselineStart(trend_, index) == index;
    return ReadoutLabel(readouts_[index].Id, readouts_[index].TakenAt,
                        baseline ? QStringLiteral("baseline") : QString());
}

// Four quadrants: the counter trend top left, the histograms of the two chosen read-outs top
// right, and the stop and brake angles below.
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
    DrawHistogramOverlay(p, QRectF(w, 0, w, h), readouts_[first_].Values.CycleCounts, Label(first_),
                         readouts_[second_].Values.CycleCounts, Label(second_));
    DrawAnglePlot(p, QRectF(0, h, w, h), trend_, TAnglePlot::Stop);
    DrawAnglePlot(p, QRectF(w, h, w, h), trend_, TAnglePlot::Brake);
}

// An empty where means the database setting, and an empty setting means the default history file,
// as the Source text shows. A file history is loaded at once. For a server mark_ is still empty,
// so the watch's first poll always posts the units.
THistoryForm::THistoryForm(QMdiArea* area, std::string where, std::chrono::milliseconds check)
    : TChildForm(area, QStringLiteral("History"), 1000, 680), where_(where.empty() ? DatabaseSetting() : where)
{
    setObjectName(QStringLiteral("HistoryForm"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    Problem = new QLabel(this);
    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setAccessibleName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Problem->setStyleSheet(QStringLiteral("color: #b00000"));
    Problem->hide();
    outer->addWidget(Problem);
    Source = new QLabel(this);
    Source->setObjectName(QStringLiteral("Source"));
    Source->setAccessibleName(QStringLiteral("Where the history is read from"));
    Source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Never the password: the server by host, port and database only.
    Source->setText(
        IsServerDatabase(where_)
            ? QStringLiteral("Reading the plant's server %1").arg(Text(ServerNameOf(where_)))
            : QStringLiteral("Reading the history file %1").arg(Text(where_.empty() ? DefaultHistoryPath() : where_)));
    outer->addWidget(Source);

    sides_ = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(sides_, 1);
    auto* left = new QSplitter(Qt::Vertical, sides_);
    left->setChildrenCollapsible(false);
    MakeButtons(MakeLists(left));
    MakeViews();
    sides_->setStretchFactor(1, 1);

    FinishCreation(HistoryIcon());
    // A server that does not answer must not hold up the window's opening:
    // its first look comes from the watch, like every later one.
    if (!IsServerDatabase(where_))
        Reload();
    FitInArea();
    // The watch is made last, after every widget its callbacks touch exists. It starts from mark_,
    // so it posts only when the history differs from what Reload has shown.
    watch_ = std::make_unique<THistoryWatch>(
        where_, check, mark_,
        [this](const THistoryMark& mark, const std::vector<THistoryUnit>& units) { Watched(mark, units); },
        [this](const std::string& why) { ShowProblem(why); });
}

// The units, the health of the selected one, its read-outs and how to
// compare; the column that the buttons go below.
QVBoxLayout* THistoryForm::MakeLists(QSplitter* left)
{
    Units = new QTreeWidget(left);
    Units->setObjectName(QStringLiteral("Units"));
    Units->setAccessibleName(QStringLiteral("Units"));
    Units->setHeaderLabels({QStringLiteral("Unit"), QStringLiteral("Health"), QStringLiteral("Last read-out"),
                            QStringLiteral("Read-outs"), QStringLiteral("Named by"), QStringLiteral("Location"),
                            QStringLiteral("Port"), QStringLiteral("PC")});
    Units->setRootIsDecorated(false);
    // Picking another unit means keep is false: the comparison and the read-out selection are
    // dropped.
    connect(Units, &QTreeWidget::itemSelectionChanged, this, [this] { ShowUnit(false); });

    auto* healthBox = new QScrollArea(left);
    healthBox->setWidgetResizable(true);
    healthBox->setFrameShape(QFrame::NoFrame);
    HealthText = new QLabel(healthBox);
    HealthText->setObjectName(QStringLiteral("HealthText"));
    HealthText->setAccessibleName(QStringLiteral("Health"));
    HealthText->setWordWrap(true);
    HealthText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HealthText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    healthBox->setWidget(HealthText);

    auto* lower = new QWidget(left);
    auto* column = new QVBoxLayout(lower);
    column->setContentsMargins(0, 0, 0, 0);
    Readouts = new QTreeWidget(lower);
    Readouts->setObjectName(QStringLiteral("Readouts"));
    Readouts->setAccessibleName(QStringLiteral("Read-outs"));
    Readouts->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Taken"), QStringLiteral("Source"),
                               QStringLiteral("Segment"), QStringLiteral("Cycles"), QStringLiteral("Health"),
                               QStringLiteral("Note")});
    Readouts->setRootIsDecorated(false);
    Readouts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Any change of selection restores the hint, which CompareClick may have replaced with a
    // message.
    connect(Readouts, &QTreeWidget::itemSelectionChanged, this, [this] {
        CompareHint->setText(kCompareHint);
        ShowHistograms();
    });
    column->addWidget(Readouts, 1);
    CompareHint = new QLabel(kCompareHint, lower);
    CompareHint->setObjectName(QStringLiteral("CompareHint"));
    CompareHint->setAccessibleName(QStringLiteral("How to compare"));
    CompareHint->setWordWrap(true);
    column->addWidget(CompareHint);
    // The splitter's shares: unit list 2, health text 1, read-outs with hint 4.
    left->setStretchFactor(0, 2);
    left->setStretchFactor(1, 1);
    left->setStretchFactor(2, 4);
    return column;
}

void THistoryForm::MakeButtons(QVBoxLayout* column)
{
    // The buttons go into the column MakeLists returned, below the read-out list and the hint.
    QWidget* lower = column->parentWidget();
    auto* buttons = new QHBoxLayout();
    CompareButton = new QPushButton(QStringLiteral("Compare"), lower);
    CompareButton->setObjectName(QStringLiteral("CompareButton"));
    CompareButton->setToolTip(kCompareHint);
    OpenButton = new QPushButton(QStringLiteral("Open"), lower);
    OpenButton->setObjectName(QStringLiteral("OpenButton"));
    ServiceButton = new QPushButton(QStringLiteral("After service"), lower);
    ServiceButton->setObjectName(QStringLiteral("ServiceButton"));
    ServiceButton->setToolTip(QStringLiteral("Mark the read-out as the first after a service: the health rules "
                                             "compare the later ones with it"));
    auto* reload = new QPushButton(QStringLiteral("Refresh"), lower);
    reload->setObjectName(QStringLiteral("RefreshButton"));
    for (auto* b : {CompareButton, OpenButton, ServiceButton, reload})
        buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(CompareButton, &QPushButton::clicked, this, &THistoryForm::CompareClick);
    connect(OpenButton, &QPushButton::clicked, this, &THistoryForm::OpenClick);
    connect(ServiceButton, &QPushButton::clicked, this, &THistoryForm::ServiceClick);
    // Refresh rereads the store directly instead of waiting for the next poll.
    connect(reload, &QPushButton::clicked, this, &THistoryForm::Reload);
}

void THistoryForm::MakeViews()
{
    Views = new QTabWidget(sides_);
    Views->setObjectName(QStringLiteral("Views"));
    Views->setAccessibleName(QStringLiteral("Plots and comparison"));
    Plots = new TTrendPlots(Views);
    Views->addTab(Plots, QStringLiteral("Plots"));
    Comparison = new QTableWidget(Views);
    Comparison->setObjectName(QStringLiteral("Comparison"));
    Comparison->setAccessibleName(QStringLiteral("Comparison"));
    Comparison->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Comparison->verticalHeader()->hide();
    Views->addTab(Comparison, QStringLiteral("Comparison"));
    // The comparison tab stays disabled until ShowComparison fills it.
    Views->setTabEnabled(1, false);
}

THistoryForm::~THistoryForm() = default;

IHistoryStore& THistoryForm::Store()
{
    // Opened on first use and kept; ShowProblem drops it, so the next call opens it again.
    if (!store_)
        store_ = OpenHistoryStore(where_);
    return *store_;
}

void THistoryForm::ShowProblem(const std::string& why)
{
    // The store is opened again when next needed: the server may be back.
    store_.reset();
    Problem->setText(Text(why));
    Problem->show();
}

// Runs on the window's thread. On failure the unit list is emptied and the problem shown, while
// mark_ keeps its previous value.
void THistoryForm::Reload()
{
    try {
        IHistoryStore& store = Store();
        mark_ = store.Mark();
        const auto units = HistoryUnitsOf(store);
        Problem->hide();
        ShowUnits(units);
    } catch (const EHistory& e) {
        ShowProblem(e.what());
        ShowUnits({});
    }
}

void THistoryForm::Watched(const THistoryMark& mark, const std::vector<THistoryUnit>& units)
{
    // Any successful poll hides an earlier problem, even when nothing else changed.
    Problem->hide();
    // Nothing is redrawn when this mark is already shown, which also skips a first post that
    // repeats what Reload showed.
    if (mark_ == mark)
        return;
    // first: no mark had been shown yet, as with a server at opening.
    const bool first = !mark_;
    mark_ = mark;
    ShowUnits(units);
    // Sized for the columns once there is something in them.
    if (first)
        FitInArea();
}

// A unit is known by its name together with the Named flag kept in the item's user data, so two
// units of the same name but different flags stay apart. The previous selection is found again
// when present; otherwise the first unit, the worst, is selected. ShowUnit keeps the read-out
// selection and scroll only when the same unit is still current.
void THistoryForm::ShowUnits(const std::vector<THistoryUnit>& units)
{
    const QTreeWidgetItem* current = Units->currentItem();
    const std::optional<TUnitKey> selected =
        current
            ? std::optional(TUnitKey{current->text(UnitColumn).toStdString(), current->data(0, Qt::UserRole).toBool()})
            : std::nullopt;
    {
        // One view of the selected unit at the end, not one per item.
        const QSignalBlocker quiet(Units);
        Units->clear();
        for (const auto& unit : units) {
            const TUnitSummary& u = unit.Summary;
            auto* item = new QTreeWidgetItem(
                Units, {Text(u.Unit.Name), Level(unit.Level), Date(u.Last), QString::number(u.Count),
                        QString::fromLatin1(NamedByText(u.Unit.Named)), Text(u.Location), Text(u.Port), Text(u.Host)});
            item->setData(0, Qt::UserRole, u.Unit.Named);
            item->setIcon(HealthColumn, HealthLight(unit.Level));
            item->setToolTip(HealthColumn, unit.Reason.empty() ? Level(unit.Level) : Text(unit.Reason));
            if (selected && u.Unit == *selected)
                Units->setCurrentItem(item);
        }
        for (int c = 0; c < Units->columnCount(); ++c)
            Units->resizeColumnToContents(c);
        // With the old unit gone, or none selected before, the first unit becomes current.
        if (!Units->currentItem() && Units->topLevelItemCount() > 0)
            Units->setCurrentItem(Units->topLevelItem(0));
    }
    const QTreeWidgetItem* now = Units->currentItem();
    ShowUnit(selected && now && now->text(UnitColumn).toStdString() == selected->Name &&
             now->data(0, Qt::UserRole).toBool() == selected->Named);
}

void THistoryForm::SelectUnit(const QString& unit)
{
    // Matches the name only, so the first item of that name is taken whatever its Named flag.
    const auto found = Units->findItems(unit, Qt::MatchExactly, UnitColumn);
    if (!found.isEmpty())
        Units->setCurrentItem(found.first());
}

void THistoryForm::SelectReadouts(const std::vector<int>& rows)
{
    // Rows beyond the list are ignored.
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

std::optional<std::size_t> THistoryForm::RowOf(std::int64_t id) const
{
    // Linear search of rows_ by id; nullopt when the read-out is no longer listed.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Id == id)
            return i;
    return std::nullopt;
}

int THistoryForm::ColumnsWidth(const QTreeWidget* tree) const
{
    // Frame on both sides plus room for a vertical scroll bar, then each column's content width.
    int width = 2 * tree->frameWidth() + tree->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < tree->columnCount(); ++c)
        // What resizing to the contents gives: the heading's or the widest cell's.
        width += std::max(tree->header()->sectionSizeHint(c),
                          static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(c));
    return width;
}

void THistoryForm::FitInArea()
{
    // Every column of both lists beside plots of a useful size; no more than
    // the visible part of the area, and all of the window inside it.
    const int listWidth = std::max(ColumnsWidth(Units), ColumnsWidth(Readouts));
    // chrome: what the MDI frame adds around the form.
    const QSize chrome = Frame()->size() - size();
    const int margins = layout()->contentsMargins().left() + layout()->contentsMargins().right();
    const int besides = sides_->handleWidth() + margins + chrome.width();
    // Plots of a useful size where the area has room, else of their least.
    const int plotsWidth = std::max(Plots->minimumWidth() + 10, 600);
    // The height is fixed at 720 before bounding.
    const QSize wanted(listWidth + plotsWidth + besides, 720);
    const QRect room = Area()->isVisible() ? Area()->viewport()->rect() : Area()->contentsRect();
    // Example: 1400 by 720 wanted in a 1200 by 800 room becomes 1200 by 720.
    const QSize fitted = wanted.boundedTo(room.size());
    Frame()->resize(fitted);
    // fitted was bounded to room, so room minus fitted is never negative and clamp's bounds stay
    // ordered; the frame ends up wholly inside.
    Frame()->move(std::clamp(Frame()->x(), 0, room.width() - fitted.width()),
                  std::clamp(Frame()->y(), 0, room.height() - fitted.height()));
    // The lists as wide as their columns, the plots the rest.
    sides_->setSizes({listWidth, std::max(1, fitted.width() - besides - listWidth)});
}

// keep is true when the same unit is shown again. If every row's id, service mark and segment are
// unchanged, nothing is redrawn; otherwise selected read-outs are restored by id and the scroll
// position is kept. keep false scrolls to the latest and drops the comparison. A store failure
// shows the problem and leaves rows empty.
void THistoryForm::ShowUnit(bool keep)
{
    std::vector<TReadoutRow> rows;
    if (const QTreeWidgetItem* unit = Units->currentItem()) {
        try {
            rows = Store().Readouts({unit->text(UnitColumn).toStdString(), unit->data(0, Qt::UserRole).toBool()});
        } catch (const EHistory& e) {
            ShowProblem(e.what());
        }
    }
    const auto same = [](const TReadoutRow& a, const TReadoutRow& b) {
        return a.Id == b.Id && a.AfterService == b.AfterService && a.Segment == b.Segment;
    };
    // The four-iterator std::equal also compares lengths, so an added or removed read-out counts
    // as a change.
    if (keep && std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(), same))
        return;
    std::vector<std::int64_t> selectedIds;
    if (keep)
        for (const int r : SelectedRows())
            selectedIds.push_back(rows_[static_cast<std::size_t>(r)].Id);
    const int scroll = Readouts->verticalScrollBar()->value();
    if (!keep)
        compared_.reset();

    rows_ = std::move(rows);
    trend_ = TrendOf(rows_);
    // Signals are blocked while filling, so ShowHistograms runs once at the end instead of once
    // per item.
    QSignalBlocker quiet(Readouts);
    FillReadouts(selectedIds);
    if (keep)
        Readouts->verticalScrollBar()->setValue(scroll);
    else  // the latest, once the list has its size
        QTimer::singleShot(0, Readouts, &QTreeWidget::scrollToBottom);
    quiet.unblock();
    // The comparison survives only when both of its ids are still among the rows.
    const auto a = compared_ ? RowOf(compared_->first) : std::nullopt;
    const auto b = compared_ ? RowOf(compared_->second) : std::nullopt;
    if (a && b) {
        ShowComparison(*a, *b);
    } else {
        compared_.reset();
        Comparison->clear();
        Comparison->setRowCount(0);
        Views->setTabEnabled(1, false);
    }
    ShowHistograms();
}

void THistoryForm::FillReadouts(const std::vector<std::int64_t>& selectedIds)
{
    Readouts->clear();
    HealthText->clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        // Each row's level comes from HealthOf at that row's index of the trend.
        const THealthLevel level = HealthOf(trend_, i).Level;
        QString note = r.AfterService ? QStringLiteral("after service") : QString();
        // A segment different from the previous row's is noted; the first row never is.
        if (i > 0 && r.Segment != rows_[i - 1].Segment)
            note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("new segment");
        auto* item = new QTreeWidgetItem(
            Readouts, {QString::number(r.Id), Date(r.TakenAt), QString::fromLatin1(SourceName(r.Source)),
                       QString::number(r.Segment), QString::number(r.Values.Cycles), Level(level), note});
        item->setIcon(5, HealthLight(level));
        item->setSelected(std::find(selectedIds.begin(), selectedIds.end(), r.Id) != selectedIds.end());
    }
    for (int c = 0; c < Readouts->columnCount(); ++c)
        Readouts->resizeColumnToContents(c);
    // The plots reset to the latest against its baseline; ShowUnit's later ShowHistograms then
    // applies any selection.
    Plots->SetUnit(rows_, trend_);
    if (!trend_.empty()) {
        const THealthReport health = HealthOf(trend_, trend_.size() - 1);
        QString text = QStringLiteral("<b>%1</b>: the latest read-out #%2 against the baseline #%3 of %4")
                           .arg(Level(health.Level))
                           .arg(rows_.back().Id)
                           .arg(trend_[health.Baseline].Id)
                           .arg(Date(trend_[health.Baseline].TakenAt));
        // Only findings above Pass are listed. Reasons are HTML-escaped, since the label renders
        // the bold tags as rich text.
        for (const auto& f : health.Findings)
            if (f.Level != THealthLevel::Pass)
                text += QStringLiteral("<br><b>%1</b>: %2").arg(Level(f.Level), Text(f.Reason).toHtmlEscaped());
        HealthText->setText(text);
    }
}

void THistoryForm::ShowHistograms()
{
    const auto rows = SelectedRows();
    // One row: against the start of its baseline. Two or more: the first and last selected, so
    // rows 3, 5 and 8 show 3 against 8. None: the compared pair if both rows are still present,
    // else the plots keep what they showed.
    if (rows.size() == 1) {
        const auto r = static_cast<std::size_t>(rows[0]);
        Plots->SetHistograms(BaselineStart(trend_, r), r);
    } else if (rows.size() >= 2) {
        Plots->SetHistograms(static_cast<std::size_t>(rows.front()), static_cast<std::size_t>(rows.back()));
    } else if (compared_) {
        const auto a = RowOf(compared_->first), b = RowOf(compared_->second);
        if (a && b)
            Plots->SetHistograms(*a, *b);
    }
}

void THistoryForm::CompareClick()
{
    auto rows = SelectedRows();
    // With nothing selected, the latest read-out is compared.
    if (rows.empty() && !rows_.empty())
        rows.push_back(static_cast<int>(rows_.size()) - 1);
    if (rows.size() == 1) {
        const auto r = static_cast<std::size_t>(rows[0]);
        // Example: row 7 whose baseline starts at 4 compares 4 with 7; row 4 itself compares 3
        // with 4; row 0 has nothing before it, so only the hint changes.
        std::size_t base = BaselineStart(trend_, r);
        // The baseline itself: against the one before it.
        if (base == r && r > 0)
            base = r - 1;
        if (base == r) {
            CompareHint->setText(QStringLiteral("#%1 is the unit's first read-out: there is nothing before it to "
                                                "compare it with. ")
                                     .arg(rows_[r].Id) +
                                 kCompareHint);
            return;
        }
        rows.insert(rows.begin(), static_cast<int>(base));
    }
    // Reached only when the unit has no read-outs at all.
    if (rows.size() < 2)
        return;
    // With several rows selected, the first and last in list order.
    const auto a = static_cast<std::size_t>(rows.front()), b = static_cast<std::size_t>(rows.back());
    // Kept by id, so ShowUnit can find the pair again after a reload.
    compared_ = {rows_[a].Id, rows_[b].Id};
    ShowComparison(a, b);
    Views->setCurrentWidget(Comparison);
    ShowHistograms();
}

void THistoryForm::ShowComparison(std::size_t first, std::size_t second)
{
    const TReadoutRow& a = rows_[first];
    const TReadoutRow& b = rows_[second];
    struct TLine {
        QString What, A, B, Change;
    };
    std::vector<TLine> lines;
    // What the health rules look at first: the numbers behind a finding.
    for (const TRuleValue& v : RuleValuesOf(trend_, first, second))
        lines.push_back({QStringLiteral("%1 (%2)").arg(Text(v.Name), Text(v.Unit)), Number(v.First), Number(v.Second),
                         Number(v.Difference(), true)});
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
    // Narrow headings: the plots beside the table keep their room.
    const auto heading = [&](std::size_t i) {
        return QStringLiteral("#%1 of\n%2%3")
            .arg(rows_[i].Id)
            .arg(Date(rows_[i].TakenAt))
            .arg(BaselineStart(trend_, i) == i ? QStringLiteral("\n(baseline)") : QString());
    };
    Comparison->clear();
    Comparison->setColumnCount(4);
    Comparison->setRowCount(static_cast<int>(lines.size()));
    Comparison->setHorizontalHeaderLabels({QString(), heading(first), heading(second), QStringLiteral("Change")});
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
        const TLine& l = lines[static_cast<std::size_t>(r)];
        int c = 0;
        for (const QString& cell : {l.What, l.A, l.B, l.Change}) {
            auto* item = new QTableWidgetItem(cell);
            // Every column but the first is right-aligned.
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Comparison->setItem(r, c++, item);
        }
    }
    Comparison->resizeColumnsToContents();
    Comparison->resizeRowsToContents();
    Views->setTabEnabled(1, true);
}

void THistoryForm::OpenClick()
{
    const auto rows = SelectedRows();
    // Only with exactly one row selected and a handler set; a read-out without stored bytes does
    // nothing.
    if (rows.size() != 1 || !OpenReadout)
        return;
    try {
        if (const auto bytes = Store().Bytes(rows_[static_cast<std::size_t>(rows[0])].Id))
            OpenReadout(*bytes);
    } catch (const EHistory& e) {
        ShowProblem(e.what());
    }
}

void THistoryForm::ServiceClick()
{
    const auto rows = SelectedRows();
    if (rows.size() != 1)
        return;
    const TReadoutRow& row = rows_[static_cast<std::size_t>(rows[0])];
    try {
        // Toggles the mark on the selected read-out.
        Store().SetAfterService(row.Id, !row.AfterService);
    } catch (const EHistory& e) {
        ShowProblem(e.what());
    }
    // Reload runs even after a failure. Its ShowUnit sees the changed AfterService flag and
    // redraws health and baselines, keeping the selection.
    Reload();
}
