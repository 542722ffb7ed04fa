// The desktop keeps its read-outs: an upload at once, File > Save in place
// of the unsaved upload, File > Open when the file is new.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>

#include "e2e/UploadFixture.h"
#include "files/TForm5.h"
#include "history/SqliteHistoryStore.h"
#include "support/ScriptedModal.h"

namespace {

class DesktopRecording : public UnitFixture {};

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(DesktopRecording, UploadSaveAndOpenAreKeptOnce)
{
    const std::string db = DefaultHistoryPath();
    ASSERT_EQ(db.rfind("/tmp/", 0), 0u) << "the tests must not write the user's own history";
    const auto count = [&](const std::string& unit) { return TSqliteHistoryStore(db).Readouts({unit}).size(); };
    const std::size_t before = count("(no location)");

    Form1->acDatenUploadExecute();
    ASSERT_EQ(count("(no location)"), before + 1);
    const TReadoutRow upload = TSqliteHistoryStore(db).Readouts({"(no location)"}).back();
    EXPECT_EQ(upload.Source, TReadoutSource::Upload);
    EXPECT_EQ(upload.Origin, TTakenAtOrigin::Clock);
    // The desktop names no unit: its location does; the port and the PC stand beside.
    EXPECT_FALSE(upload.Unit.Named);
    EXPECT_EQ(upload.Port, Form1->SelectedPort);
    EXPECT_FALSE(upload.Port.empty());
    EXPECT_EQ(upload.Host, ThisHost());

    // Saved with a location: the same read-out, now under that unit, as the file.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("unit.csv"));
    Form5->SetLocation(QStringLiteral("  Line 9 "));
    Script().SaveAnswers.push_back(saved);
    Form1->acDateiSpeichernExecute();
    EXPECT_EQ(count("(no location)"), before);
    auto line9 = TSqliteHistoryStore(db).Readouts({"Line 9"});
    ASSERT_EQ(line9.size(), 1u);
    EXPECT_EQ(line9[0].TakenAt, upload.TakenAt);
    EXPECT_EQ(line9[0].Port, upload.Port);
    EXPECT_EQ(line9[0].Location, "Line 9");
    EXPECT_EQ(QByteArray::fromStdString(*TSqliteHistoryStore(db).Bytes(line9[0].Id)), FileBytes(saved));

    // Opened: a file already kept adds nothing; a new one is added.
    Script().OpenAnswers.push_back(saved);
    Form1->acDateiOeffnenExecute();
    EXPECT_EQ(count("Line 9"), 1u);
    const QString fixture = QStringLiteral(QX_TESTS_SOURCE_DIR "/files/fixtures/known.csv");
    Script().OpenAnswers.push_back(fixture);
    Form1->acDateiOeffnenExecute();
    const auto opened = TSqliteHistoryStore(db).Readouts({"Halle 3 \u2013 S\u00fcd, Linie 7"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Source, TReadoutSource::File);
    EXPECT_EQ(QByteArray::fromStdString(*TSqliteHistoryStore(db).Bytes(opened[0].Id)), FileBytes(fixture));

    // Saving what was opened is no longer the upload's save: Line 9 stays.
    Script().SaveAnswers.push_back(dir.filePath(QStringLiteral("again.csv")));
    Form1->acDateiSpeichernExecute();
    EXPECT_EQ(count("Line 9"), 1u);
    EXPECT_TRUE(Script().Messages.empty());
}

TEST_F(DesktopRecording, TheWindowMenuOpensTheHistory)
{
    Form1->acDatenUploadExecute();
    Form1->History1->trigger();
    auto* form = Form1->MdiArea->findChild<QWidget*>(QStringLiteral("HistoryForm"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
