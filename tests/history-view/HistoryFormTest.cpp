// The window "History" on a history of two units: the health lights, the
// read-outs, Compare, After service, Open, and the plots as pixels.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "history-view/THistoryForm.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;

namespace {

class HistoryFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qx-history-form-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "history.sqlite").string();
        TSqliteHistoryStore store(path_);
        // A unit that wears: stop angles drift, the lock angle reserve comes on;
        // then it is exchanged. And a healthy one.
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
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string path_;
};

TEST_F(HistoryFormTest, ShowsUnitsReadoutsAndWhatChanged)
{
    QMdiArea area;
    area.resize(1100, 760);
    THistoryForm form(&area, path_);
    ASSERT_EQ(form.Units->topLevelItemCount(), 2);
    EXPECT_EQ(form.Units->topLevelItem(0)->text(0), QStringLiteral("Line 7"));
    EXPECT_EQ(form.Units->topLevelItem(0)->text(2), QStringLiteral("12"));
    // After the exchange the worn unit starts afresh: its light is green again.
    EXPECT_EQ(form.Units->topLevelItem(0)->toolTip(0), QStringLiteral("pass"));
    const QStringList named = {QStringLiteral("press-8"), QStringLiteral("name"), QStringLiteral("Line 7"),
                               QStringLiteral("tcp://10.0.0.8:4001"), QStringLiteral("pc-hall")};
    const int columns[] = {0, 3, 4, 5, 6};
    for (int c = 0; c < named.size(); ++c)
        EXPECT_EQ(form.Units->topLevelItem(1)->text(columns[c]), named[c]) << c;
    EXPECT_EQ(form.Units->topLevelItem(0)->text(3), QStringLiteral("location"));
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
    ASSERT_FALSE(form.Comparison->isHidden());
    std::map<QString, QStringList> rows;
    for (int r = 0; r < form.Comparison->rowCount(); ++r)
        rows[form.Comparison->item(r, 0)->text()] = {form.Comparison->item(r, 1)->text(),
                                                     form.Comparison->item(r, 2)->text(),
                                                     form.Comparison->item(r, 3)->text()};
    EXPECT_EQ(rows[QStringLiteral("Firmware Revision")],
              (QStringList{QStringLiteral("TU-200 V2.14"), QStringLiteral("TU-200 V2.20"), QStringLiteral("changed")}));
    EXPECT_EQ(rows[QStringLiteral("Number of Cycles")],
              (QStringList{QStringLiteral("36000"), QStringLiteral("1000"), QStringLiteral("-35000")}));
    EXPECT_EQ(rows[QStringLiteral("Error State: Lock Angle Reserve")],
              (QStringList{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("switched")}));
    EXPECT_EQ(rows.count(QStringLiteral("Function")), 1u);
    EXPECT_EQ(rows[QStringLiteral("Function")][2], QString());

    // One read-out selected: compared with the one before it.
    form.SelectReadouts({3});
    form.CompareClick();
    EXPECT_NE(form.Comparison->horizontalHeaderItem(1)->text().indexOf(QStringLiteral("#3 ")), -1);

    // Open hands the read-out's bytes on.
    std::string opened;
    form.OpenReadout = [&](const std::string& bytes) { opened = bytes; };
    form.SelectReadouts({4});
    form.OpenClick();
    EXPECT_EQ(opened, "worn 4");
}

TEST_F(HistoryFormTest, AfterServiceMakesTheBaseline)
{
    QMdiArea area;
    THistoryForm form(&area, path_);
    form.SelectUnit(QStringLiteral("Line 7"));
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(5), QStringLiteral("warn"));
    form.SelectReadouts({8});
    form.ServiceClick();
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(6), QStringLiteral("after service"));
    EXPECT_EQ(form.Readouts->topLevelItem(8)->text(5), QStringLiteral("pass"));
    EXPECT_TRUE(TSqliteHistoryStore(path_).Readouts({"Line 7"})[8].AfterService);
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
    const QImage shot = area.grab().toImage();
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
    // For a person to look at: QX_SCREENSHOT_DIR names where it goes.
    if (const char* where = std::getenv("QX_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(where) + QStringLiteral("/history-window.png")));
    }
}

TEST_F(HistoryFormTest, AHistoryThatCannotBeReadIsSaid)
{
    const std::string bad = (dir_ / "bad.sqlite").string();
    FILE* f = std::fopen(bad.c_str(), "w");
    std::fputs("no database here, but long enough to be taken for a header by a careless reader\n", f);
    std::fclose(f);
    QMdiArea area;
    THistoryForm form(&area, bad);
    EXPECT_FALSE(form.Problem->isHidden());
    EXPECT_NE(form.Problem->text().indexOf(QStringLiteral("not a history database")), -1);
    EXPECT_EQ(form.Units->topLevelItemCount(), 0);
}

}  // namespace
