// Files replaced whole: a reader sees the old or the new contents, never a
// part; a failed write leaves the old file and no litter.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "PublishSupport.h"
#include "publish/WholeFile.h"

namespace {

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WholeFile, WritesAndReplacesWithoutLitter)
{
    TTempDir dir;
    const std::string path = dir.File("press-7.prom");
    WriteFileWhole(path, "first\n");
    EXPECT_EQ(ReadText(path), "first\n");
    WriteFileWhole(path, "second, longer\n");
    EXPECT_EQ(ReadText(path), "second, longer\n");
    WriteFileWhole(path, "");
    EXPECT_EQ(ReadText(path), "");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"press-7.prom"});

    const mode_t old = ::umask(027);
    WriteFileWhole(path, "x");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WholeFile, FailuresSayWhyAndLeaveTheOldFile)
{
    TTempDir dir;
    // Into a folder that does not exist.
    try {
        WriteFileWhole(dir.File("missing/unit.prom"), "x");
        ADD_FAILURE() << "no error";
    } catch (const EWholeFile& e) {
        EXPECT_EQ(e.Errno, ENOENT);
        EXPECT_NE(std::string(e.what()).find("missing/unit.prom"), std::string::npos) << e.what();
    }
    // Onto a folder: the rename fails, the folder and its contents stay.
    std::filesystem::create_directory(dir.File("taken.csv"));
    WriteText(dir.File("taken.csv/inside"), "kept");
    EXPECT_THROW(WriteFileWhole(dir.File("taken.csv"), "x"), EWholeFile);
    EXPECT_EQ(ReadText(dir.File("taken.csv/inside")), "kept");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"taken.csv"});
}

// A disk that fills up mid-write (a file size limit in a child process):
// the old contents stay and the temporary file goes.
TEST(WholeFile, ADiskFullMidWriteKeepsTheOldFile)
{
    TTempDir dir;
    const std::string path = dir.File("press-7.csv");
    WriteText(path, "old contents\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileWhole(path, std::string(100000, 'n'));
        } catch (const EWholeFile& e) {
            ::_exit(e.Errno == EFBIG ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another error than EFBIG";
    EXPECT_EQ(ReadText(path), "old contents\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"press-7.csv"});
}

// A reader polling while the file is replaced again and again only ever
// sees one whole version.
TEST(WholeFile, APollingReaderNeverSeesAPart)
{
    TTempDir dir;
    const std::string path = dir.File("press-7.prom");
    const std::string a(200000, 'a');
    const std::string b(150000, 'b');
    WriteFileWhole(path, a);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::string seenBad;
    std::thread reader([&] {
        while (!done) {
            const std::string text = ReadText(path);
            if (text != a && text != b && seenBad.empty())
                seenBad = text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes)";
            ++reads;
        }
    });
    for (int i = 0; i < 100; ++i)
        WriteFileWhole(path, i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_TRUE(seenBad.empty()) << seenBad;
    EXPECT_GT(reads.load(), 0);
}

// A unit's files are staged together: a stop before the commit leaves the
// old files and no temporary one.
TEST(WholeFile, StagedFilesAppearOnlyWhenCommitted)
{
    TTempDir dir;
    WriteText(dir.File("press-7.csv"), "old csv");
    {
        TStagedFile csv(dir.File("press-7.csv"));
        TStagedFile pdf(dir.File("press-7.pdf"));
        csv.Write("new csv");
        WriteText(pdf.TempPath(), "new pdf by another writer");
        EXPECT_EQ(ReadText(dir.File("press-7.csv")), "old csv");
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"press-7.csv"});
    EXPECT_EQ(ReadText(dir.File("press-7.csv")), "old csv");

    TStagedFile csv(dir.File("press-7.csv"));
    TStagedFile pdf(dir.File("press-7.pdf"));
    csv.Write("new csv");
    WriteText(pdf.TempPath(), "new pdf by another writer");
    csv.Commit();
    pdf.Commit();
    EXPECT_EQ(ReadText(dir.File("press-7.csv")), "new csv");
    EXPECT_EQ(ReadText(dir.File("press-7.pdf")), "new pdf by another writer");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"press-7.csv", "press-7.pdf"}));
}
