// Loading the data file through File > Open: a saved file comes back whole
// into the windows, and a file that cannot be read changes nothing at all.

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFileSupport.h"
#include "app/Startup.h"
#include "app/TForm1.h"
#include "common/Numbers.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"

namespace {

// Cell reads column `column` of ListView1; Slot reads the single value column of ListView2.
std::string Cell(int row, int column) { return Form3->ListView1->SubItem(row, column).toStdString(); }
std::string Slot(int row) { return Form3->ListView2->SubItem(row, 0).toStdString(); }

// A head that takes the first four lines as the project information.
}  // namespace

using DataFileImport = DataFileTest;

TEST_F(DataFileImport, OpenDialogSetUpAndCancel)
{
    SetKnownState();
    const TWindowState before = CaptureWindows();
    // A leftover default extension is put in first, so the empty DefaultExt checked below shows
    // that the action sets it itself.
    Form1->OpenDialog1.DefaultExt = QStringLiteral("left over");
    Form1->acDateiOeffnenExecute();  // no answer: cancelled

    ASSERT_EQ(script_->OpenDialogs.size(), 1u);
    EXPECT_EQ(script_->OpenDialogs[0].Title, "Load settings from file...");
    EXPECT_EQ(script_->OpenDialogs[0].Filter, "CSV-Files |*.csv");
    EXPECT_EQ(script_->OpenDialogs[0].DefaultExt, "");
    EXPECT_TRUE(script_->Messages.empty());
    EXPECT_TRUE(script_->ModalDialogs.empty()) << "loading does not show the project information";
    EXPECT_EQ(CaptureWindows(), before);
}

TEST_F(DataFileImport, RoundTripThroughAFreshStart)
{
    SetKnownState();
    const std::string first = Dir() + "/first.csv";
    Save(first);

    // Destroying and restarting the forms leaves nothing of SetKnownState in memory, so everything
    // checked below came from the file.
    DestroyForms();
    Start();
    // Start-up messages are cleared so that only messages from the load are checked.
    script_->Messages.clear();
    const bool stateShown = Form2->isVisible(), statisticShown = Form3->isVisible();
    Load(first);
    EXPECT_TRUE(script_->Messages.empty());
    EXPECT_EQ(Form2->isVisible(), stateShown) << "loading does not bring the windows up";
    EXPECT_EQ(Form3->isVisible(), statisticShown);

    const TWindowState got = CaptureWindows();
    EXPECT_EQ(got.Location, "Halle 3 \u2013 S\u00fcd, Linie 7");
    EXPECT_EQ(got.Description, "Rotary table 4\r\n\u00d6lwechsel 2024: 12,5 \u20ac\r\nthird line; with semicolon");
    // The saved "-12,5" comes back with a decimal point, as do "11,4" and "1,2" below.
    EXPECT_EQ(got.CurrentAngle, "-12.5");
    const std::map<std::string, std::string> texts = {
        {"edtFirmwareRev", "QX 2.31,B"},  // the apostrophe of the file is gone
        {"edtFunction", "Special 1/2 Turn Reverse"},
        {"edtState", "Moving aborted"},
        {"edtLockAngle", "11.4"},
        {"edtTmeCycle", "0.099"},
        {"edtCntCycles", "123456"},
        {"edtCntOverrunFrw", "7"},
        {"edtCntOverrunBkw", "0"},
        {"edtCntAborted", "3"},
        {"edtLastStopAngle", "-3.5"},
        {"edtBrakeAngleFrw", "1.2"},
        {"edtBrakeAngleBkw", "-0.7"},
        {"edtTurnDirection", "right"},
    };
    EXPECT_EQ(got.Texts, texts);
    // TColor wraps the raw stored value so that it can be compared with clYellow.
    EXPECT_EQ(TColor{got.Colors.at("edtFunction")}, clYellow);

    // Lamps come back in their lit colours; the aqua and maroon ones too.
    std::map<std::string, std::uint32_t> lamps;
    // Every lamp is expected silver except eight: the aqua shpErrWrgRotDir comes back red and the
    // maroon shpOutInsideLockAngle comes back yellow.
    for (const auto& [name, color] : got.Lamps)
        lamps[name] = clSilver.Value;
    for (const char* red : {"shpErrCommonFault", "shpErrSensor", "shpErrWrgRotDir", "shpOutCommonFault"})
        lamps[red] = clRed.Value;
    for (const char* yellow : {"shpInFrwOn", "shpInTurnTwoTimes", "shpOutPosBkw", "shpOutInsideLockAngle"})
        lamps[yellow] = clYellow.Value;
    EXPECT_EQ(got.Lamps, lamps);
    // The count ensures that the expected map, which is built from got's own keys, did not come
    // from a short capture.
    EXPECT_EQ(got.Lamps.size(), 31u);

    for (int i = 0; i < 50; ++i) {
        EXPECT_DOUBLE_EQ(Form3->BrakeBkw->YValue(i), (i - 25) * 0.1) << i;
        EXPECT_DOUBLE_EQ(Form3->StopBkw->YValue(i), -i * 1.5 - 0.05) << i;
        EXPECT_DOUBLE_EQ(Form3->StopFrw->YValue(i), i * 0.7) << i;
        // BrakeFrw is checked to within 1e-13, not for exact equality.
        EXPECT_NEAR(Form3->BrakeFrw->YValue(i), 10.0 / (i + 1), 1e-13) << i;
    }
    // Row 0 of BrakeBkw is (0 - 25) * 0.1 = -2.5, shown five characters wide with one decimal.
    EXPECT_EQ(Cell(0, 0), " -2.5");
    EXPECT_EQ(Cell(0, 1), " -0.1") << "-0.05 shows with one decimal";
    // Row 2 of BrakeFrw is 10 / 3, shown as "  3.3". Row 49 of StopBkw is -49 * 1.5 - 0.05, shown
    // as "-73.5".
    EXPECT_EQ(Cell(2, 3), "  3.3");
    EXPECT_EQ(Cell(49, 1), "-73.5");
    // Slot 1 is 37 % 101 = 37, and slot 85 is 3145 % 101 = 14. The texts "  12abc" and "xyz" set
    // in slots 3 and 4 come back as 12 and 0.
    EXPECT_EQ(Slot(1), "    37");
    EXPECT_EQ(Slot(3), "    12");
    EXPECT_EQ(Slot(4), "     0");
    EXPECT_EQ(Slot(5), "    -4");
    EXPECT_EQ(Slot(85), "    14");

    // Save, load, save: the same file apart from its date.
    const std::string second = Dir() + "/second.csv";
    // The second save is compared both with the first one and with the fixture.
    Save(second);
    ExpectSameDataFile(ReadBytes(first), ReadBytes(second));
    ExpectSameDataFile(ReadBytes(FixturePath("known.csv")), ReadBytes(second));
}

TEST_F(DataFileImport, LongDescriptionComesBackWhole)
{
    QString description;
    // Each line is 40 letters plus CR LF, i.e. 42 characters. The loop stops after seven lines
    // (294) and "end" brings the total to 297.
    for (int line = 0; description.size() < 290; ++line)
        description += QString(40, QLatin1Char('a' + line)) + QStringLiteral("\r\n");
    description += QStringLiteral("end");
    ASSERT_GE(description.size(), 295);
    Form5->SetDescription(description);
    // A field outside Form5 shows that the rest of the file was also taken, not just the long
    // description.
    Form2->edtState->SetText(QStringLiteral("kept"));
    Save(Dir() + "/long.csv");

    Form5->SetDescription(QStringLiteral("other"));
    Form2->edtState->SetText(QStringLiteral("other"));
    Load(Dir() + "/long.csv");
    EXPECT_TRUE(script_->Messages.empty());
    EXPECT_EQ(Form5->Description(), description);
    EXPECT_EQ(Form2->edtState->Text(), "kept");
}

// The reading rules and the read errors are the core's (tests/unit); here a
// read error is seen to reach the operator and to leave the windows alone.

TEST_F(DataFileImport, OversizedFileIsAReadError)
{
    SetKnownState();
    const TWindowState before = CaptureWindows();
    const std::string path = Dir() + "/huge.csv";
    WriteBytes(path, "Location:\nX\n");
    ASSERT_EQ(truncate(path.c_str(), 17 * 1024 * 1024), 0);  // sparse: no disk needed
    Load(path);
    EXPECT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Error while reading this file!")});
    EXPECT_EQ(CaptureWindows(), before);
}

TEST_F(DataFileImport, WhatCannotBeOpenedIsSaidSo)
{
    SetKnownState();
    const TWindowState before = CaptureWindows();
    const std::string fifo = Dir() + "/pipe.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Missing file, a folder, and a pipe with no writer (which must not hang).
    for (const std::string& path : {Dir() + "/missing.csv", Dir(), fifo}) {
        // Cleared for each path so that each path must produce its own message.
        script_->Messages.clear();
        Load(path);
        EXPECT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Cannot open this file!")}) << path;
    }
    EXPECT_EQ(CaptureWindows(), before);
}

TEST_F(DataFileImport, UnreadableFileCannotBeOpened)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file whatever its permission bits";
    const std::string path = Dir() + "/secret.csv";
    WriteBytes(path, ReadBytes(FixturePath("known.csv")));
    // Mode 0 takes away every permission, even the owner's.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    Load(path);
    EXPECT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Cannot open this file!")});
    // edtFunction keeps its start-up text, so nothing from the file was applied.
    EXPECT_EQ(Form2->edtFunction->Text(), "-.-");
}

TEST_F(DataFileImport, HiddenProjectInformationShowsTheLoadedTexts)
{
    ASSERT_FALSE(Form5->isVisible());
    // Four lines give only the project information. The dialog stays hidden, yet its fields must
    // receive the loaded texts.
    LoadBytes("Location:\nLoaded place\nDescription:\nLoaded text\n");
    EXPECT_FALSE(Form5->isVisible());
    QString shownLocation;
    script_->OnShowModal = [&](QDialog&) { shownLocation = Form5->Edit1->text(); };
    Form1->acDateiSpeichernExecute();  // shows the dialog, then is cancelled
    EXPECT_EQ(shownLocation, "Loaded place");
}
