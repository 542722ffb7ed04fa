/*
 * Helpers for the publish tests: a fully filled read-out record, a temporary folder that removes
 * itself, whole-file reads and writes, and running an outside checker program. A test typically
 * finds the checker with FindProgram, writes a text into a TTempDir with WriteText, then passes
 * that file as standard input to RunProgram, which returns the exit code together with the merged
 * standard output and standard error.
 */
#include "PublishSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Every field is given a value and marked reached, so each test can clear or break only the part
// it is about, while the rest of the record still produces samples.
TReadoutOutcome SampleOutcome()
{
    TReadoutOutcome o;
    o.Name = "press-7";
    o.Port = "COM3";
    o.Succeeded = true;
    o.Tries = 2;
    o.Seconds = 9.75;
    o.Finished = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));  // 2026-01-01
    TUnitData& d = o.Data;
    d.edtFunction = "Rotary mode";
    d.edtState = "Ready";
    d.edtLockAngle = "12.4";
    d.edtTmeCycle = "1.250";
    d.edtCntCycles = "123456";
    d.edtCntOverrunFrw = "7";
    d.edtCntOverrunBkw = "3";
    d.edtCntAborted = "2";
    d.edtLastStopAngle = "-0.8";
    d.edtBrakeAngleFrw = "4.5";
    d.edtBrakeAngleBkw = "-3.9";
    d.edtTurnDirection = "right";
    d.edtFirmwareRev = "V2.13";
    d.shpErrSensor = true;
    d.shpInFrwOn = true;
    d.shpOutInsideLockAngle = true;
    // The angles are (row - 25) * 0.5 + list, which gives both signs; for example, row 0 of list 0
    // is -12.5 and row 30 of list 0 is 2.5.
    for (int list = 0; list < AngleListCount; ++list)
        for (int row = 0; row < AngleRowCount; ++row)
            d.Angles[std::size_t(list)][std::size_t(row)] = (row - 25) * 0.5 + list;
    // Slot s holds s * 3, so the cumulative buckets grow by 3 * s at each slot; the metrics tests
    // rely on this for their expected values 3, 45 and 10965.
    for (int slot = 0; slot < CycleSlotCount; ++slot)
        d.CycleCounts[std::size_t(slot)] = slot * 3;
    // Blanks around the number and trailing bytes that are no digits; the metrics test expects
    // 171.5, so the number has to be picked out of this text.
    d.CurrentAngle = "  171.5 \xC2\xB0";
    d.Location = "Hall 2, line 4";
    d.Description = "Clamp station\r\nchecked by M. M\xC3\xBCller";
    d.Reached.SetAll();
    return o;
}

TTempDir::TTempDir()
{
    // mkdtemp replaces the XXXXXX in place inside the string's own buffer, so the created name
    // ends up in pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-publish-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempDir::~TTempDir()
{
    // The error_code overload keeps the destructor from throwing when the folder is already gone.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open leaves the stream failed as well, so both a missing folder and a failed write
    // end up in this throw.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened gives an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TRunResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath)
{
    int pipeFds[2];
    // O_CLOEXEC closes the original pipe ends at exec, so only the dup2 copies on fds 1 and 2 stay
    // open in the child. The parent closes its own write end, and the read loop then sees end of
    // file once the program exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // This runs in the child. stdin comes from the file or /dev/null, and stdout and stderr
        // both go into the pipe, which merges them into one Output.
        const int in = ::open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        ::dup2(in, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        // execv does not search PATH, so argv[0] must be a full path, which is why tests use
        // FindProgram. If exec fails, the child exits with 127.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    TRunResult result;
    char buffer[4096];
    // The loop reads until the pipe returns end of file; a read interrupted by a signal is
    // retried, and any other error stops collecting.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        result.Output.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // ExitCode stays -1 when fork failed (pid is -1) or when the child ended by a signal rather
    // than by exiting.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    return result;
}

std::string FindProgram(const std::string& name)
{
    // Standard folders are appended after PATH so that tools kept in sbin are found even when PATH
    // omits them. Empty entries, including an unset PATH, are skipped.
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/bin:/usr/sbin:/bin:/sbin";
    std::istringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        const std::string path = dir + "/" + name;
        if (!dir.empty() && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}
