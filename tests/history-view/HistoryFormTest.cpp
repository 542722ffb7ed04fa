// The window "History" on a history of four units: worst health first, the
// read-outs, Compare with every value a rule looks at, After service, Open,
// read-outs kept by another program shown without Refresh, the window inside
// the desktop's area with every column in view, the plant's server, and the
// plots as pixels.

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "plant/PgServer.h"
#include "app/TForm1.h"
#include "history-view/THistoryForm.h"
#include "history/PgHistoryStore.h"
#include "history/SqliteHistoryStore.h"
#include "support/AppFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stops spread 0.1 deg about `mean`, the mean exact.
void Angles(std::array<double, AngleRowCount>& angles, double mean, double step = 0.1)
{
    for (int k = 0; k < AngleRowCount; ++k)
        angles[k] = mean + step * ((k % 5) - 2);
}

TNewReadout Steady(const std::string& bytes, const std::string& location, long cycles, std::int64_t takenAt)
{
    TNewReadout r;
    r.Bytes = bytes;
    r.Data.Location = location;
    r.Data.edtCntCycles = std::to_string(cycles);
    Angles(r.Data.StopFrw(), 0.3);
    Angles(r.Data.StopBkw(), -0.4);
    Angles(r.Data.BrakeFrw(), 8);
    Angles(r.Data.BrakeBkw(), -7.5);
    r.Data.CycleCounts[10] = static_cast<std::int32_t>(cycles / 10);
    r.TakenAt = takenAt;
    return r;
}

// Four units: "Line 7" wore and was exchanged (pass again), "press-8" with one
// read-out (pass), "Line 5" whose lock angle reserve came on (warn), and
// "turner-9" whose stop and brake angles moved after ten steady read-outs
// (alarm).
void FillHistory(IHistoryStore& store)
{
    for (int i = 0; i < 12; ++i) {
        TNewReadout r;
        r.Bytes = "worn " + std::to_string(i);
        r.Data.Location = "Line 7";
        const bool exchanged = i >= 9;
        r.Data.edtCntCycles = std::to_string(exchanged ? 1000 * (i - 8) : 20000 + 2000 * i);
        r.Data.edtCntOverrunFrw = std::to_string(exchanged ? 0 : i * 3);
        r.Data.edtFirmwareRev = exchanged ? "'TU-200 V2.20" : "'TU-200 V2.14";
        r.Data.shpErrLockAngleReserve = i >= 6 && !exchanged;
        for (int k = 0; k < AngleRowCount; ++k) {
            r.Data.StopFrw()[k] = 0.3 + (exchanged ? 0 : 0.25 * i) + 0.1 * ((k % 5) - 2);
            r.Data.StopBkw()[k] = -0.4 + 0.1 * ((k % 3) - 1);
            r.Data.BrakeFrw()[k] = 8 + (exchanged ? 0 : 0.2 * i) + 0.3 * ((k % 4) - 1.5);
            r.Data.BrakeBkw()[k] = -7.5 - 0.3 * ((k % 4) - 1.5);
        }
        r.Data.CycleCounts[10 + (exchanged ? 0 : i / 3)] = 400;
        r.Data.CycleCounts[12 + (exchanged ? 0 : i / 3)] = 200;
        r.TakenAt = 1'700'000'000 + 7 * 86400LL * i;
        store.Add(r);
    }
    TNewReadout healthy;
    healthy.Bytes = "healthy";
    // Named by its user, at the worn unit's location: a unit of its own.
    healthy.Data.Location = "Line 7";
    healthy.UnitName = "press-8";
    healthy.Port = "tcp://10.0.0.8:4001";
    healthy.Host = "pc-hall";
    healthy.Data.edtCntCycles = "500";
    store.Add(healthy);

    TNewReadout lamp = Steady("line 5 a", "Line 5", 7000, 1'700'000'000);
    store.Add(lamp);
    lamp = Steady("line 5 b", "Line 5", 7400, 1'700'086'400);
    lamp.Data.shpErrLockAngleReserve = true;
    store.Add(lamp);

    for (int i = 0; i < 13; ++i) {
        TNewReadout r = Steady("turner " + std::to_string(i), "Hall 2", 100000 + 2000 * i, 1'700'000'000 + 86400LL * i);
        r.UnitName = "turner-9";
        r.Port = "COM3";
        r.Host = "pc-line-2";
        if (i >= 10) {
            Angles(r.Data.StopFrw(), 1.5);
            Angles(r.Data.BrakeBkw(), -9.75);
        }
        store.Add(r);
    }
}

// Lets the window's events run until `done`, at most `limit`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QStringList Column(const QTreeWidget* tree, int column)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(column);
    return texts;
}

// The comparison's rows by what they compare: the two values and the change.
std::map<QString, QStringList> ComparisonRows(const QTableWidget* table)
{
    std::map<QString, QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows[table->item(r, 0)->text()] = {table->item(r, 1)->text(), table->item(r, 2)->text(),
                                           table->item(r, 3)->text()};
    return rows;
}

class HistoryFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qx-history-form-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "history.sqlite").string();
        TSqliteHistoryStore store(path_);
        FillHistory(store);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string path_;
};

TEST_F(HistoryFormTest, ShowsUnitsWorstFirstReadoutsAndWhatChanged)
{
    QMdiArea area;
    area.resize(1100, 760);
    THistoryForm form(&area, path_);
    // The worst first, in words beside the light, then by name.
    EXPECT_EQ(Column(form.Units, THistoryForm::UnitColumn), (QStringList{"turner-9", "Line 5", "Line 7", "press-8"}));
    EXPECT_EQ(Column(form.Units, THistoryForm::HealthColumn), (QStringList{"alarm", "warn", "pass", "pass"}));
    EXPECT_FALSE(form.Units->topLevelItem(0)->icon(THistoryForm::HealthColumn).isNull());
    // The light's tip says why.
    EXPECT_NE(form.Units->topLevelItem(0)->toolTip(THistoryForm::HealthColumn).indexOf("beyond the alarm limit"), -1);
    EXPECT_EQ(form.Units->topLevelItem(2)->text(THistoryForm::CountColumn), QStringLiteral("12"));
    const QStringList named = {QStringLiteral("press-8"), QStringLiteral("name"), QStringLiteral("Line 7"),
                               QStringLiteral("tcp://10.0.0.8:4001"), QStringLiteral("pc-hall")};
    const int columns[] = {THistoryForm::UnitColumn, THistoryForm::NamedByColumn, THistoryForm::LocationColumn,
                           THistoryForm::PortColumn, THistoryForm::PcColumn};
    for (int c = 0; c < named.size(); ++c)
        EXPECT_EQ(form.Units->topLevelItem(3)->text(columns[c]), named[c]) << c;
    EXPECT_EQ(form.Units->topLevelItem(2)->text(THistoryForm::NamedByColumn), QStringLiteral("location"));
    EXPECT_EQ(form.Source->text(), QStringLiteral("Reading the history file ") + QString::fromStdString(path_));
    form.SelectUnit(QStringLiteral("press-8"));
    EXPECT_EQ(form.Readouts->topLevelItemCount(), 1);

    form.SelectUnit(QStringLiteral("Line 7"));
    ASSERT_EQ(form.Readouts->topLevelItemCount(), 12);
    EXPECT_EQ(form.Readouts->topLevelItem(9)->text(6), QStringLiteral("new segment"));
    // Nine read-outs are too few for the drift's baseline: the lamp and the
    // overruns warn.
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(5), QStringLiteral("warn"));

    // Compare the read-out before the exchange with the one after it.
    form.SelectReadouts({8, 9});
    form.CompareClick();
    ASSERT_EQ(form.Views->currentWidget(), form.Comparison);
    auto rows = ComparisonRows(form.Comparison);
    EXPECT_EQ(rows[QStringLiteral("Firmware Revision")],
              (QStringList{QStringLiteral("TU-200 V2.14"), QStringLiteral("TU-200 V2.20"), QStringLiteral("changed")}));
    EXPECT_EQ(rows[QStringLiteral("Number of Cycles")],
              (QStringList{QStringLiteral("36000"), QStringLiteral("1000"), QStringLiteral("-35000")}));
    EXPECT_EQ(rows[QStringLiteral("Error State: Lock Angle Reserve")],
              (QStringList{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("switched")}));
    EXPECT_EQ(rows.count(QStringLiteral("Function")), 1u);
    EXPECT_EQ(rows[QStringLiteral("Function")][2], QString());
    // Over the last 2,000 cycles; the new unit's first read-out over its life.
    EXPECT_EQ(rows[QStringLiteral("overruns forward (per 1,000 cycles)")],
              (QStringList{QStringLiteral("1.50"), QStringLiteral("0.00"), QStringLiteral("-1.50")}));

    // Open hands the read-out's bytes on.
    std::string opened;
    form.OpenReadout = [&](const std::string& bytes) { opened = bytes; };
    form.SelectReadouts({4});
    form.OpenClick();
    EXPECT_EQ(opened, "worn 4");
}

TEST_F(HistoryFormTest, CompareSetsEveryValueARuleLooksAtSideBySide)
{
    QMdiArea area;
    THistoryForm form(&area, path_);
    form.SelectUnit(QStringLiteral("turner-9"));
    ASSERT_EQ(form.Readouts->topLevelItemCount(), 13);
    EXPECT_NE(form.CompareHint->text().indexOf(QStringLiteral("Ctrl-click")), -1);
    const struct {
        const char* What;
        std::vector<int> Selected;
        const char* FirstHeading;  // its beginning
        const char* SecondHeading;
        std::map<QString, QStringList> Rows;
    } cases[] = {
        {"none selected: the latest against its baseline",
         {},
         "#16 of\n",
         "#28 of\n",
         {{"stop angle mean forward (\u00b0)", {"0.30", "1.50", "+1.20"}},
          {"brake angle mean size backward (\u00b0)", {"7.50", "9.75", "+2.25"}},
          {"brake angle largest size backward (\u00b0)", {"7.70", "9.95", "+2.25"}},
          {"stop angle spread forward (\u00b0)", {"0.14", "0.14", "0.00"}},
          {"cycle time median of the latest cycles (s)", {"2.50", "2.50", "0.00"}},
          {"abortions (per 1,000 cycles)", {"0.00", "0.00", "0.00"}}}},
        {"one selected: against its baseline", {11}, "#16 of\n", "#27 of\n", {}},
        {"two selected",
         {10, 9},
         "#25 of\n",
         "#26 of\n",
         {{"stop angle mean forward (\u00b0)", {"0.30", "1.50", "+1.20"}}}},
        {"the baseline against the one before it", {0}, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        form.SelectReadouts(c.Selected);
        form.CompareClick();
        if (!*c.FirstHeading) {
            EXPECT_NE(form.CompareHint->text().indexOf(QStringLiteral("nothing before it")), -1)
                << form.CompareHint->text().toStdString();
            continue;
        }
        EXPECT_TRUE(form.Comparison->horizontalHeaderItem(1)->text().startsWith(QString::fromUtf8(c.FirstHeading)))
            << form.Comparison->horizontalHeaderItem(1)->text().toStdString();
        EXPECT_TRUE(form.Comparison->horizontalHeaderItem(2)->text().startsWith(QString::fromUtf8(c.SecondHeading)))
            << form.Comparison->horizontalHeaderItem(2)->text().toStdString();
        auto rows = ComparisonRows(form.Comparison);
        for (const auto& [what, expected] : c.Rows)
            EXPECT_EQ(rows[what], expected) << what.toStdString();
    }
    // The baseline is called so.
    form.SelectReadouts({});
    form.CompareClick();
    EXPECT_TRUE(form.Comparison->horizontalHeaderItem(1)->text().endsWith(QStringLiteral("\n(baseline)")));
    // Every value a rule looks at, and what the window showed before.
    EXPECT_EQ(form.Comparison->rowCount(), 16 + 7);
}

TEST_F(HistoryFormTest, AfterServiceMakesTheBaselineAndKeepsTheSelection)
{
    QMdiArea area;
    THistoryForm form(&area, path_);
    form.SelectUnit(QStringLiteral("Line 7"));
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(5), QStringLiteral("warn"));
    form.SelectReadouts({8});
    form.ServiceClick();
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(6), QStringLiteral("after service"));
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(5), QStringLiteral("pass"));
    EXPECT_TRUE(form.Readouts->topLevelItem(8)->isSelected());
    EXPECT_TRUE(TSqliteHistoryStore(path_).Readouts({"Line 7"})[8].AfterService);
}

// What another program keeps (a timer's quadrelix-readout, the gateway, the
// desktop on another PC) appears without Refresh; what was selected stays.
TEST_F(HistoryFormTest, AReadoutKeptElsewhereAppearsWithoutRefresh)
{
    QMdiArea area;
    THistoryForm form(&area, path_, 100ms);
    form.SelectUnit(QStringLiteral("Line 7"));
    form.SelectReadouts({2, 5});
    TSqliteHistoryStore other(path_);
    TNewReadout r = Steady("new unit", "Line 11", 5000, 1'700'500'000);
    other.Add(r);
    ASSERT_TRUE(Eventually([&] { return form.Units->topLevelItemCount() == 5; }));
    EXPECT_EQ(form.Units->currentItem()->text(0), QStringLiteral("Line 7"));
    // A read-out of the unit shown: it appears, and the selection stays.
    TNewReadout more = Steady("worn 12", "Line 7", 4000, 1'700'000'000 + 7 * 86400LL * 12);
    other.Add(more);
    ASSERT_TRUE(Eventually([&] { return form.Readouts->topLevelItemCount() == 13; }));
    EXPECT_EQ(form.Units->currentItem()->text(0), QStringLiteral("Line 7"));
    std::vector<int> selected;
    for (int i = 0; i < form.Readouts->topLevelItemCount(); ++i)
        if (form.Readouts->topLevelItem(i)->isSelected())
            selected.push_back(i);
    EXPECT_EQ(selected, (std::vector<int>{2, 5}));
}

// A history that cannot be read says why, in the window, once; when it can
// be read again, the window shows it without being asked.
TEST_F(HistoryFormTest, AHistoryThatCannotBeReadIsSaidAndComesBack)
{
    const fs::path bad = dir_ / "bad.sqlite";
    std::ofstream(bad) << "no database here, but long enough to be taken for a header by a careless reader\n";
    QMdiArea area;
    THistoryForm form(&area, bad.string(), 50ms);
    EXPECT_FALSE(form.Problem->isHidden());
    EXPECT_NE(form.Problem->text().indexOf(QStringLiteral("not a history database")), -1);
    EXPECT_EQ(form.Units->topLevelItemCount(), 0);
    QTest::qWait(300);
    EXPECT_NE(form.Problem->text().indexOf(QStringLiteral("not a history database")), -1);

    fs::copy_file(path_, bad, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Eventually([&] { return form.Units->topLevelItemCount() == 4; }));
    EXPECT_TRUE(form.Problem->isHidden());
}

TEST_F(HistoryFormTest, ThePlotsAreDrawnAndSavedAsAScreenshot)
{
    QMdiArea area;
    area.resize(1100, 760);
    area.show();
    THistoryForm form(&area, path_);
    form.Frame()->resize(1080, 740);
    form.SelectUnit(QStringLiteral("Line 7"));
    form.SelectReadouts({0, 8});
    const QImage plots = form.Plots->grab().toImage();
    // The forward series' blue and the backward one's orange are on the plots.
    int blue = 0, orange = 0;
    for (int y = 0; y < plots.height(); ++y)
        for (int x = 0; x < plots.width(); ++x) {
            const QColor c = plots.pixelColor(x, y);
            blue += c == QColor(0, 90, 200);
            orange += c == QColor(210, 90, 0);
        }
    EXPECT_GT(blue, 50);
    EXPECT_GT(orange, 50);
}

// The desktop as it starts: Window > History opens the window inside the
// area's visible part with every column of both lists in view.
class HistoryOnTheDesktop : public AppFixture {
protected:
    HistoryOnTheDesktop() { DeferStart(); }
    void SetUp() override
    {
        // The history and the settings of this test alone.
        char tmpl[] = "/tmp/qx-history-desktop-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        fs::create_directories(dir_ / "data" / "quadrelix");
        TSqliteHistoryStore store(DefaultHistoryPath());
        FillHistory(store);
        AppFixture::SetUp();
        Start();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

void ExpectEveryColumnInView(const QTreeWidget* tree)
{
    SCOPED_TRACE(tree->objectName().toStdString());
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
    const QHeaderView* header = tree->header();
    const int last = header->logicalIndex(header->count() - 1);
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), tree->viewport()->width());
    for (int c = 0; c < tree->columnCount(); ++c)
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
}

TEST_F(HistoryOnTheDesktop, OpensInsideTheAreaWithEveryColumnInView)
{
    // The size the main window has before it is maximized, and a small one.
    for (const QSize size : {QSize(1022, 572), QSize(700, 450)}) {
        SCOPED_TRACE(size.width());
        Form1->showNormal();
        Form1->resize(size);
        QTest::qWait(50);  // laid out, as before anyone can click
        Form1->History1->trigger();
        auto* form = Form1->MdiArea->findChild<THistoryForm*>(QStringLiteral("HistoryForm"));
        ASSERT_NE(form, nullptr);
        QTest::qWait(50);
        const QRect room = Form1->MdiArea->viewport()->rect();
        EXPECT_TRUE(room.contains(form->Frame()->geometry()))
            << form->Frame()->geometry().x() << "," << form->Frame()->geometry().y() << " " << form->Frame()->width()
            << "x" << form->Frame()->height() << " in " << room.width() << "x" << room.height();
        if (size.width() >= 1022) {
            form->SelectUnit(QStringLiteral("turner-9"));
            QTest::qWait(20);
            ExpectEveryColumnInView(form->Units);
            ExpectEveryColumnInView(form->Readouts);
            if (const char* where = std::getenv("QX_SCREENSHOT_DIR")) {
                form->CompareClick();
                EXPECT_TRUE(Form1->grab().save(QString::fromLocal8Bit(where) + "/history-desktop-compare.png"));
                form->Views->setCurrentWidget(form->Plots);
                EXPECT_TRUE(Form1->grab().save(QString::fromLocal8Bit(where) + "/history-desktop-plots.png"));
            }
        }
        form->Frame()->close();
    }
}

// With the setting database, the window reads the plant's server, says so
// without the password, and shows what another PC forwards.
TEST_F(HistoryOnTheDesktop, ReadsThePlantsServer)
{
    TPgServer server;
    if (!server.Ok())
        GTEST_SKIP() << server.Why();
    const std::string uri = server.NewDatabase("plant");
    fs::create_directories(dir_ / "config" / "quadrelix");
    std::ofstream(dir_ / "config" / "quadrelix" / "quadrelix.conf") << "database = " << uri << "\n";
    {
        TPgHistoryStore plant(uri);
        FillHistory(plant);
    }
    Form1->showNormal();
    Form1->resize(1022, 572);
    QTest::qWait(50);
    Form1->History1->trigger();
    auto* form = Form1->MdiArea->findChild<THistoryForm*>(QStringLiteral("HistoryForm"));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Eventually([&] { return form->Units->topLevelItemCount() == 4; }));
    EXPECT_TRUE(form->Problem->isHidden()) << form->Problem->text().toStdString();
    QTest::qWait(20);
    ExpectEveryColumnInView(form->Units);
    EXPECT_EQ(form->Source->text(), QStringLiteral("Reading the plant's server 127.0.0.1:%1/plant").arg(server.Port()));
    EXPECT_EQ(form->Source->text().indexOf(QString::fromLatin1(TPgServer::Password)), -1);
    EXPECT_EQ(Column(form->Units, THistoryForm::UnitColumn), (QStringList{"turner-9", "Line 5", "Line 7", "press-8"}));
    TPgHistoryStore otherPc(uri);
    TNewReadout r = Steady("from another pc", "Line 11", 5000, 1'700'500'000);
    r.Host = "pc-hall-2";
    otherPc.Add(r);
    EXPECT_TRUE(Eventually([&] { return form->Units->topLevelItemCount() == 5; }));
    // The server stops: the window says so, and carries on when it is back.
    server.Stop();
    EXPECT_TRUE(Eventually([&] { return !form->Problem->isHidden(); }, 20s));
    EXPECT_NE(form->Problem->text().indexOf(QStringLiteral("127.0.0.1")), -1) << form->Problem->text().toStdString();
    server.Start();
    EXPECT_TRUE(Eventually([&] { return form->Problem->isHidden(); }, 20s));
}

}  // namespace
