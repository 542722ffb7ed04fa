// Saving the data file: the exact bytes, the dialogs around it, and that a
// failed save reports itself and never harms the file it would replace.

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include <clocale>
#include <csignal>
#include <functional>
#include <dirent.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFileSupport.h"
#include "support/CommaLocaleGuard.h"
#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"

namespace {

// Keeps every name readdir returns, "." and ".." included, so the tests compare the whole folder
// and any leftover temporary file shows up. If opendir fails the set is empty, which fails any
// comparison against {".", ".."}.
std::set<std::string> Entries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A failed stat is a non-fatal expectation and leaves the zeroed struct, so the mode reads as 0.
// The 07777 mask drops the file-type bits, so a regular file's 0100640 compares as 0640.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

using DataFileExport = DataFileTest;

// Saves the known state and compares the result with the fixture line by line, except the
// date/time line.
TEST_F(DataFileExport, KnownStateGivesTheExpectedFile)
{
    SetKnownState();
    Save(Dir() + "/known.csv");
    EXPECT_TRUE(script_->Messages.empty());
    ExpectSameDataFile(ReadBytes(FixturePath("known.csv")), ReadBytes(Dir() + "/known.csv"));
    // The edit boxes themselves keep their decimal commas.
    EXPECT_EQ(Form2->edtLockAngle->Text(), "11,4");
    // The stored angle also keeps its comma after the save.
    EXPECT_EQ(Form1->CurrentAngle, "-12,5");
}

TEST_F(DataFileExport, InitialStateGivesTheExpectedFile)
{
    Save(Dir() + "/initial.csv");
    EXPECT_TRUE(script_->Messages.empty());
    ExpectSameDataFile(ReadBytes(FixturePath("initial.csv")), ReadBytes(Dir() + "/initial.csv"));
}

// Under a comma locale the saved numbers must still match the fixture. Only the date/time line
// follows the locale: the comparison checks it against QLocale(), which the guard has switched.
TEST_F(DataFileExport, CommaLocaleWritesTheSameFile)
{
    const CommaLocaleGuard german;
    // Without this check a guard that had no effect would leave the C locale from SetUp in place,
    // and the test would pass without testing anything.
    ASSERT_EQ(QLocale().decimalPoint(), ",");
    SetKnownState();
    Save(Dir() + "/known.csv");
    const std::string written = ReadBytes(Dir() + "/known.csv");

    // Only line 8 may differ; it follows the German short date.
    ExpectSameDataFile(ReadBytes(FixturePath("known.csv")), written);
    // Index 7 is the date/time line. The expected prefix is rebuilt from the current default
    // locale, and the trailing "/" separates the date from the time.
    const std::string dateLine = CrLfLines(written).at(7);
    EXPECT_TRUE(dateLine.starts_with(
        "Date/Time:;" + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString() + "/"))
        << dateLine;
}

TEST_F(DataFileExport, ShowsProjectInformationThenTheSaveDialog)
{
    // 99 stays in place if the project information is never shown, which fails the check below and
    // tells "not shown" apart from "shown first".
    std::size_t saveDialogsWhenShown = 99;
    script_->OnShowModal = [&](QDialog&) {
        saveDialogsWhenShown = script_->SaveDialogs.size();
        // Text typed while the dialog is up must still be there after the save dialog is
        // cancelled.
        Form5->SetLocation(QStringLiteral("typed in the dialog"));
    };
    Form1->acDateiSpeichernExecute();  // no answer: cancelled

    ASSERT_EQ(script_->ModalDialogs, std::vector<QString>{QStringLiteral("Form5")});
    EXPECT_EQ(saveDialogsWhenShown, 0u) << "the project information comes first";
    ASSERT_EQ(script_->SaveDialogs.size(), 1u);
    EXPECT_EQ(script_->SaveDialogs[0].Title, "Save settings to file...");
    EXPECT_EQ(script_->SaveDialogs[0].Filter, "CSV-Files |*.csv");
    EXPECT_EQ(script_->SaveDialogs[0].DefaultExt, "csv");
    // Cancelled: nothing written, nothing said, the typed text stays.
    EXPECT_TRUE(script_->Messages.empty());
    // Only "." and ".." are present, so the cancelled save created no file.
    EXPECT_EQ(Entries(Dir()), (std::set<std::string>{".", ".."}));
    EXPECT_EQ(Form5->Location(), "typed in the dialog");
}

TEST_F(DataFileExport, ReplacesAnExistingFileKeepingItsPermissions)
{
    const std::string path = Dir() + "/old.csv";
    // The old file has content that the 197 saved lines must fully replace.
    WriteBytes(path, "old content, longer than nothing\n");
    // 0640 differs from what a newly created file gets under the usual umask, so a file that was
    // recreated instead of replaced would show a different mode.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    Save(path);
    EXPECT_TRUE(script_->Messages.empty());
    EXPECT_EQ(CrLfLines(ReadBytes(path)).size(), 197u);
    EXPECT_EQ(ModeOf(path), 0640u);
    // A temporary file used on the way must be gone, renamed over old.csv or removed.
    EXPECT_EQ(Entries(Dir()), (std::set<std::string>{".", "..", "old.csv"})) << "no temporary file stays";
}

TEST_F(DataFileExport, NewFileGetsTheUsualPermissions)
{
    // With umask 022, the expected 0644 is 0666 with the group and other write bits cleared. The
    // previous mask is restored right after the save so later tests are not affected.
    const mode_t mask = umask(022);
    Save(Dir() + "/new.csv");
    umask(mask);
    EXPECT_TRUE(script_->Messages.empty());
    EXPECT_EQ(ModeOf(Dir() + "/new.csv"), 0644u);
}

TEST_F(DataFileExport, FollowsASymbolicLinkToItsFile)
{
    // The real file lives in a folder outside Dir(), so the link and its target are in different
    // directories.
    const std::string real = temp_.Make("elsewhere") + "/real.csv";
    WriteBytes(real, "old\n");
    const std::string link = Dir() + "/link.csv";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);

    Save(link);
    EXPECT_TRUE(script_->Messages.empty());
    struct stat st {};
    // lstat inspects the link itself, so the link must not have been replaced by a regular file,
    // and the saved lines must have reached the target.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(CrLfLines(ReadBytes(real)).size(), 197u);
}

// Each case makes the save impossible in its own way; the old file, where
// there is one, must come through byte for byte, with no leftovers beside it.
struct TUnwritable {
    // Printed by PrintTo and used as the suffix of the generated test name.
    const char* Name;
    // Returns the path to save to; may prepare an old file at `oldFile`.
    std::function<std::string(const std::string& dir, std::string& oldFile)> Prepare;
    // Runs while the project information is shown, after the path was chosen.
    std::function<void(const std::string& dir)> DuringDialog;
    // The system's reason, shown beneath the message.
    const char* Reason;
};

// googletest finds this overload through argument-dependent lookup and prints only the name, not
// the function objects.
void PrintTo(const TUnwritable& c, std::ostream* os) { *os << c.Name; }

class DataFileExportFailure : public DataFileTest, public ::testing::WithParamInterface<TUnwritable> {};

TEST_P(DataFileExportFailure, ReportsAndLeavesTheOldFile)
{
    const TUnwritable& c = GetParam();
    std::string oldFile;
    const std::string path = c.Prepare(Dir(), oldFile);
    // An empty oldFile means that the case has no file to protect, as in DirectoryVanished.
    const std::string oldBytes = oldFile.empty() ? "" : ReadBytes(oldFile);
    // The folder that holds the old file, e.g. ".../plain" gives its parent. Its entries must
    // match before and after the save.
    const std::string watched = oldFile.empty() ? "" : oldFile.substr(0, oldFile.rfind('/'));
    const auto entriesBefore = watched.empty() ? std::set<std::string>{} : Entries(watched);
    // The lambda captures c by reference, and the parameter stays valid for the whole test.
    if (c.DuringDialog)
        script_->OnShowModal = [&](QDialog&) { c.DuringDialog(Dir()); };

    Save(path);

    // Exactly one message: the failure is reported once, with no second error on top of it.
    EXPECT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Cannot write this file!")});
    ASSERT_FALSE(script_->Details.empty());
    // Only the end of the last detail is compared, because its beginning may carry the temporary
    // path; for example, ".../plain is not a folder (Not a directory)" matches by its suffix.
    EXPECT_TRUE(script_->Details.back().endsWith(QString::fromLatin1(c.Reason)))
        << script_->Details.back().toStdString();
    if (!oldFile.empty()) {
        EXPECT_EQ(ReadBytes(oldFile), oldBytes);
        EXPECT_EQ(Entries(watched), entriesBefore);
    }
}

// The name generator turns each case into a test named like
// Cases/DataFileExportFailure.ReportsAndLeavesTheOldFile/ReadOnlyFile.
INSTANTIATE_TEST_SUITE_P(Cases, DataFileExportFailure,
                         ::testing::Values(TUnwritable{"ReadOnlyFile",
                                                       [](const std::string& dir, std::string& old) {
                                                           old = dir + "/locked.csv";
                                                           WriteBytes(old, "keep me\r\n");
                                                           // The target and the protected old file are the same
                                                           // file, made read-only for its owner.
                                                           chmod(old.c_str(), 0444);
                                                           return old;
                                                       },
                                                       nullptr, "the file is read-only: Permission denied"},
                                           TUnwritable{"ParentIsARegularFile",
                                                       [](const std::string& dir, std::string& old) {
                                                           old = dir + "/plain";
                                                           WriteBytes(old, "a file, not a folder\n");
                                                           // The path asks for a file inside a regular file.
                                                           // The regular file is the one watched, so its parent
                                                           // folder must gain no entries.
                                                           return old + "/data.csv";
                                                       },
                                                       nullptr, "/plain is not a folder (Not a directory)"},
                                           TUnwritable{"DirectoryVanished",
                                                       [](const std::string& dir, std::string&) {
                                                           // The folder exists when the path is prepared and is
                                                           // removed by DuringDialog while the project
                                                           // information is shown.
                                                           mkdir((dir + "/gone").c_str(), 0700);
                                                           return dir + "/gone/data.csv";
                                                       },
                                                       [](const std::string& dir) { rmdir((dir + "/gone").c_str()); },
                                                       "/gone does not exist (No such file or directory)"},
                                           TUnwritable{"TargetIsADirectory",
                                                       [](const std::string& dir, std::string& old) {
                                                           // The target is a folder, so the bystander
                                                           // beside.csv is watched instead. Its folder, Dir(),
                                                           // must end up with exactly the entries it had
                                                           // before.
                                                           mkdir((dir + "/folder.csv").c_str(), 0700);
                                                           old = dir + "/beside.csv";
                                                           WriteBytes(old, "beside\n");
                                                           return dir + "/folder.csv";
                                                       },
                                                       nullptr, "cannot replace a folder: Is a directory"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DataFileExport, ReadOnlyDirectoryIsReported)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory whatever its permission bits";
    const std::string locked = temp_.Make("locked");
    const std::string old = locked + "/data.csv";
    WriteBytes(old, "keep me\r\n");
    // 0555 forbids creating, removing or renaming entries in the folder, while data.csv keeps its
    // own mode.
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

    Save(old);
    // Restored before any check, so the temporary tree can still be removed whatever the checks
    // find.
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Cannot write this file!")});
    EXPECT_EQ(ReadBytes(old), "keep me\r\n");
    EXPECT_EQ(Entries(locked), (std::set<std::string>{".", "..", "data.csv"}));
}

TEST_F(DataFileExport, FullDiskKeepsTheOldFile)
{
    // A file size limit makes writes fail as a full disk does.
    const std::string old = Dir() + "/data.csv";
    // 8000 bytes is more than the 1000-byte limit, so these old bytes could not be written again
    // under the limit.
    const std::string oldBytes(8000, 'x');
    WriteBytes(old, oldBytes);

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process when a write passes RLIMIT_FSIZE. Ignoring
    // the signal makes such writes fail with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered, so setting previous back afterwards needs no privilege.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Save(old);
    // Restored at once so that later writes in the process are not cut short.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Cannot write this file!")});
    EXPECT_EQ(ReadBytes(old), oldBytes);
    EXPECT_EQ(Entries(Dir()), (std::set<std::string>{".", "..", "data.csv"}));
}
