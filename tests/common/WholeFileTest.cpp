// The one file writer: the rules every file of every program is written by,
// one case each; then what a reader sees while files are replaced, a disk
// that fills up mid-write, and files staged to appear together.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "common/WholeFile.h"

namespace {

namespace fs = std::filesystem;

// Makes a fresh folder under /tmp on construction and removes it with everything in it on
// destruction.
class TTempDir {
public:
    TTempDir()
    {
        char pattern[] = "/tmp/qx-wholefile-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern in place with a unique suffix.
        path_ = ::mkdtemp(pattern);
    }
    ~TTempDir()
    {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing.
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Writes directly, not through WriteFileWhole, to set up old files; binary mode keeps the bytes as
// given.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted names of the folder's own entries, so listings compare without regard to order and a
// leftover temporary file shows up.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat, so a link is seen as a link and not as its target; a failure fails the test and returns a
// zeroed stat.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A umask for one case, put back after it.
class TUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit TUmask(mode_t mask) : old_(::umask(mask)) {}
    ~TUmask() { ::umask(old_); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t old_;
};

// One rule. Prepare makes the folder's files and returns the path to write;
// a written case checks the result, a refused one names the error, and the
// folder's listing and every old file's contents must come through unchanged.
struct TRuleCase {
    const char* Name;
    std::function<std::string(const TTempDir&)> Prepare;
    int RefusedWith;  // 0: written
    // The expected end of the error message; its first "{dir}" is replaced by the test's folder.
    const char* Reason;
    std::function<void(const TTempDir&, const std::string& path)> Check;
};

// Lets gtest name a case by Name instead of dumping its bytes, std::function members included.
void PrintTo(const TRuleCase& c, std::ostream* os) { *os << c.Name; }

// The test sets umask 027, so a new file gets 0666 & ~027 = 0640.
const TRuleCase kRules[] = {
    {"NewFileGetsWhatTheUmaskGives", [](const TTempDir& d) { return d.File("new.csv"); }, 0, "",
     [](const TTempDir& d, const std::string&) { EXPECT_EQ(StatOf(d.File("new.csv")).st_mode & 07777, 0640u); }},
    {"AnExistingFileKeepsItsMode",
     [](const TTempDir& d) {
         WriteText(d.File("old.csv"), "old");
         ::chmod(d.File("old.csv").c_str(), 0604);
         return d.File("old.csv");
     },
     0, "", [](const TTempDir& d, const std::string&) { EXPECT_EQ(StatOf(d.File("old.csv")).st_mode & 07777, 0604u); }},
    {"AnExistingFileKeepsItsOwnerAndGroup",
     [](const TTempDir& d) {
         WriteText(d.File("theirs.csv"), "old");
         // Only root may give a file away; anyone else keeps owner and group as they are.
         if (::geteuid() == 0) {
             // As root the file is given to another owner and group, so keeping them shows that
             // the writer carries them over to the new file.
             EXPECT_EQ(::chown(d.File("theirs.csv").c_str(), 65534, 65534), 0);
         }
         return d.File("theirs.csv");
     },
     0, "",
     [](const TTempDir& d, const std::string&) {
         const struct stat st = StatOf(d.File("theirs.csv"));
         EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? 65534u : ::geteuid());
         EXPECT_EQ(st.st_gid, ::geteuid() == 0 ? 65534u : ::getegid());
     }},
    {"ALinkIsWrittenThroughAndStaysALink",
     [](const TTempDir& d) {
         fs::create_directory(d.File("elsewhere"));
         WriteText(d.File("elsewhere/real.csv"), "old");
         ::chmod(d.File("elsewhere/real.csv").c_str(), 0600);
         fs::create_symlink("real.csv", d.File("elsewhere/relative.csv"));
         // link.csv is an absolute link to a relative link, two hops before real.csv; the write
         // must reach real.csv, keep both links and its 0600 mode, and leave no temporary file in
         // elsewhere.
         fs::create_symlink(d.File("elsewhere/relative.csv"), d.File("link.csv"));
         return d.File("link.csv");
     },
     0, "",
     [](const TTempDir& d, const std::string&) {
         EXPECT_TRUE(S_ISLNK(StatOf(d.File("link.csv")).st_mode));
         EXPECT_TRUE(S_ISLNK(StatOf(d.File("elsewhere/relative.csv")).st_mode));
         EXPECT_EQ(ReadText(d.File("elsewhere/real.csv")), "new contents");
         EXPECT_EQ(StatOf(d.File("elsewhere/real.csv")).st_mode & 07777, 0600u);
         EXPECT_EQ(Names(d.File("elsewhere")), (std::vector<std::string>{"real.csv", "relative.csv"}));
     }},
    {"ALinkToNothingYetMakesItsFile",
     [](const TTempDir& d) {
         // A link to a file that does not yet exist: the file is made at the target, taken
         // relative to the link's folder.
         fs::create_symlink("made.csv", d.File("link.csv"));
         return d.File("link.csv");
     },
     0, "",
     [](const TTempDir& d, const std::string&) {
         EXPECT_TRUE(S_ISLNK(StatOf(d.File("link.csv")).st_mode));
         EXPECT_EQ(ReadText(d.File("made.csv")), "new contents");
     }},
    {"AReadOnlyFileIsRefusedWithTheReason",
     [](const TTempDir& d) {
         WriteText(d.File("locked.csv"), "keep me");
         ::chmod(d.File("locked.csv").c_str(), 0444);
         // Read-only: refused with EACCES, and the old contents stay.
         return d.File("locked.csv");
     },
     EACCES, "locked.csv: the file is read-only: Permission denied", nullptr},
    {"AReadOnlyFileBehindALinkIsRefused",
     [](const TTempDir& d) {
         WriteText(d.File("locked.csv"), "keep me");
         ::chmod(d.File("locked.csv").c_str(), 0444);
         fs::create_symlink("locked.csv", d.File("link.csv"));
         // The message names the path as given, link.csv, not the file behind it.
         return d.File("link.csv");
     },
     EACCES, "link.csv: the file is read-only: Permission denied", nullptr},
    // The folder's trouble in words, with the system's reason; "{dir}" is the
    // test's folder.
    {"AMissingFolderIsReported", [](const TTempDir& d) { return d.File("missing/unit.prom"); }, ENOENT,
     "missing/unit.prom: the folder {dir}/missing does not exist (No such file or directory)", nullptr},
    {"AFileAsFolderIsReported",
     [](const TTempDir& d) {
         // A regular file where a folder is expected gives ENOTDIR and names that file.
         WriteText(d.File("plain"), "a file, not a folder");
         return d.File("plain/unit.csv");
     },
     ENOTDIR, "plain/unit.csv: {dir}/plain is not a folder (Not a directory)", nullptr},
    {"AFileFurtherUpIsNamed",
     [](const TTempDir& d) {
         WriteText(d.File("plain"), "a file, not a folder");
         // Two levels below the file: the message still names "plain", the part that is not a
         // folder, not "plain/deeper".
         return d.File("plain/deeper/unit.csv");
     },
     ENOTDIR, "plain/deeper/unit.csv: {dir}/plain is not a folder (Not a directory)", nullptr},
    {"AFolderIsNeverReplaced",
     [](const TTempDir& d) {
         fs::create_directory(d.File("taken.csv"));
         WriteText(d.File("taken.csv/inside"), "kept");
         // The folder and the file inside it must both stay; the snapshot in the test covers
         // "inside" because it walks folders too.
         return d.File("taken.csv");
     },
     EISDIR, "taken.csv: cannot replace a folder: Is a directory", nullptr},
    {"APipeIsNeverReplaced",
     [](const TTempDir& d) {
         ::mkfifo(d.File("pipe.csv").c_str(), 0600);
         // A pipe is refused with EINVAL rather than opened for writing.
         return d.File("pipe.csv");
     },
     EINVAL, "pipe.csv: not a regular file, so it is not replaced", nullptr},
    {"ALoopOfLinksIsReported",
     [](const TTempDir& d) {
         fs::create_symlink("b.csv", d.File("a.csv"));
         fs::create_symlink("a.csv", d.File("b.csv"));
         // Two links pointing at each other give ELOOP.
         return d.File("a.csv");
     },
     ELOOP, "a.csv: cannot follow the link: Too many levels of symbolic links", nullptr},
};

class WholeFileRule : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(WholeFileRule, Holds)
{
    const TRuleCase& c = GetParam();
    TTempDir dir;
    // Every case runs under umask 027, which the first rule's 0640 depends on.
    const TUmask mask(027);
    const std::string path = c.Prepare(dir);
    std::vector<std::pair<std::string, std::string>> before;
    // Snapshots each regular file's contents before the write; symlink_status keeps links from
    // being counted as their targets.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        if (fs::is_regular_file(entry.symlink_status()))
            before.emplace_back(entry.path().string(), ReadText(entry.path().string()));
    const std::vector<std::string> namesBefore = Names(dir.Path());

    int error = 0;
    std::string reason;
    try {
        WriteFileWhole(path, "new contents");
    } catch (const EWholeFile& e) {
        error = e.Errno;
        reason = e.what();
    }

    if (c.RefusedWith == 0) {
        EXPECT_EQ(error, 0) << reason;
        EXPECT_EQ(ReadText(path), "new contents");
        c.Check(dir, path);
    } else {
        EXPECT_EQ(error, c.RefusedWith) << reason;
        std::string says = c.Reason;
        // Only the first "{dir}" is replaced.
        if (const auto at = says.find("{dir}"); at != std::string::npos)
            says.replace(at, 5, dir.Path());
        EXPECT_TRUE(reason.ends_with(says)) << reason;
        // The message must start with the path as passed, which begins with the test's folder.
        EXPECT_TRUE(reason.starts_with(dir.Path())) << "the path as named: " << reason;
        for (const auto& [file, bytes] : before)
            EXPECT_EQ(ReadText(file), bytes) << file;
        EXPECT_EQ(Names(dir.Path()), namesBefore) << "no temporary file stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, WholeFileRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WholeFile, ReplacesWithoutLitter)
{
    TTempDir dir;
    const std::string path = dir.File("press-7.prom");
    WriteFileWhole(path, "first\n");
    EXPECT_EQ(ReadText(path), "first\n");
    WriteFileWhole(path, "second, longer\n");
    EXPECT_EQ(ReadText(path), "second, longer\n");
    // An empty text must also replace the file; after three writes only the one file is in the
    // folder.
    WriteFileWhole(path, "");
    EXPECT_EQ(ReadText(path), "");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"press-7.prom"});
}

// A disk that fills up mid-write (a file size limit in a child process):
// the old contents stay and the temporary file goes.
TEST(WholeFile, ADiskFullMidWriteKeepsTheOldFile)
{
    TTempDir dir;
    const std::string path = dir.File("press-7.csv");
    WriteText(path, "old contents\n");
    // The file size limit and the ignored signal apply only to the child, so the parent can read
    // the result.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes is far below the 100000 written, so the write fails part way.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            // Exit codes: 0 for EFBIG, 2 for another error, 1 for no error at all; _exit skips the
            // test framework's exit handling in the child.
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
    // The two versions differ in length and byte, so a mixed or cut read matches neither.
    const std::string a(200000, 'a');
    const std::string b(150000, 'b');
    WriteFileWhole(path, a);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Only the reader thread writes seenBad, and the main thread reads it after join.
    std::string seenBad;
    std::thread reader([&] {
        while (!done) {
            const std::string text = ReadText(path);
            // Only the first bad read is kept, cut to 40 bytes plus its size.
            if (text != a && text != b && seenBad.empty())
                seenBad = text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes)";
            ++reads;
        }
    });
    // 100 replacements alternating b and a, starting with b since i = 0 is even.
    for (int i = 0; i < 100; ++i)
        WriteFileWhole(path, i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_TRUE(seenBad.empty()) << seenBad;
    // Shows the reader ran at least once, so an empty seenBad means something.
    EXPECT_GT(reads.load(), 0);
}

// A unit's files are staged together: a stop before the commit leaves the
// old files and no temporary one; a file written by another writer (a PDF
// printer) into the staged place keeps the old file's mode.
TEST(WholeFile, StagedFilesAppearOnlyWhenCommitted)
{
    TTempDir dir;
    WriteText(dir.File("press-7.csv"), "old csv");
    WriteText(dir.File("press-7.pdf"), "old pdf");
    ::chmod(dir.File("press-7.pdf").c_str(), 0640);
    {
        // These two staged files are destroyed at the end of the block without Commit.
        TStagedFile csv(dir.File("press-7.csv"));
        TStagedFile pdf(dir.File("press-7.pdf"));
        csv.Write("new csv");
        // TempPath lets another writer fill the staged file directly, as a printer writing a PDF
        // would.
        WriteText(pdf.TempPath(), "new pdf by another writer");
        EXPECT_EQ(ReadText(dir.File("press-7.csv")), "old csv");
    }
    // After the uncommitted block: old contents and no temporary file.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"press-7.csv", "press-7.pdf"}));
    EXPECT_EQ(ReadText(dir.File("press-7.csv")), "old csv");
    EXPECT_EQ(ReadText(dir.File("press-7.pdf")), "old pdf");

    TStagedFile csv(dir.File("press-7.csv"));
    TStagedFile pdf(dir.File("press-7.pdf"));
    csv.Write("new csv");
    WriteText(pdf.TempPath(), "new pdf by another writer");
    // Each Commit puts its staged file in place of the old one.
    csv.Commit();
    pdf.Commit();
    EXPECT_EQ(ReadText(dir.File("press-7.csv")), "new csv");
    EXPECT_EQ(ReadText(dir.File("press-7.pdf")), "new pdf by another writer");
    // The PDF keeps the old file's 0640 even though its staged file was made by WriteText.
    EXPECT_EQ(StatOf(dir.File("press-7.pdf")).st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"press-7.csv", "press-7.pdf"}));
}

}  // namespace
