/*
 * Runs test bodies with the rights of an ordinary user. A process that is not root calls the body
 * directly; root forks a child that drops to nobody, runs the body and writes its string result
 * into a pipe. The parent reads that pipe under a two-minute bound, kills a child that hangs and
 * tries at most three times, then turns the exit status into the text, a nullopt with a reason, or
 * an exception. TForbiddenPty takes rights away from the pty slave through its mode, so opening it
 * fails for such a user.
 */
#include "support/Unprivileged.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unprivileged {

TForbiddenPty::TForbiddenPty()
{
    // Root opens any device regardless of mode, so 0600 is enough to keep nobody out; as an
    // ordinary owner only 0000 makes the open fail.
    if (::chmod(SlavePath().c_str(), ::geteuid() == 0 ? 0600 : 0000) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + SlavePath());
}

namespace {

// Stops at the first error other than EINTR, so the parent may get a shortened text.
void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

}  // namespace

namespace {

enum class TChildEnd { Done, Hung };

// One child as nobody. A child forked from a process with threads can hang on
// a lock that another thread held at the fork (the sanitizer's allocator), so
// it gets a bound; the caller then tries again.
TChildEnd RunChild(const std::function<std::string()>& body, uid_t uid, gid_t gid, std::string& text, int& status,
                   std::string& why)
{
    // 120000 ms, that is two minutes for each attempt.
    constexpr int kBoundMs = 120000;
    int out[2];
    if (::pipe(out) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        status = -1;
        return TChildEnd::Done;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        status = -1;
        return TChildEnd::Done;
    }
    if (child == 0) {
        ::close(out[0]);
        // Groups first: after setuid there is no right left to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0) {
            WriteAll(out[1], std::string("could not drop to nobody: ") + std::strerror(errno));
            ::_exit(2);
        }
        std::string result;
        int code = 0;
        try {
            // An exception becomes exit code 3 with its message as the text, so the parent throws
            // it on with that message.
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
            code = 3;
        }
        WriteAll(out[1], result);
        ::close(out[1]);
        // No exit handlers: they belong to the parent's test run.
        ::_exit(code);
    }
    ::close(out[1]);
    text.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    bool hung = false;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is worked out again on each pass, so the bound covers the whole read
        // and not each single poll.
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            // Only a timeout counts as a hang; a poll error other than EINTR just ends the
            // reading.
            hung = r == 0;
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    // The kill comes first, so that waitpid does not block on a child that never exits.
    if (hung)
        ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return hung ? TChildEnd::Hung : TChildEnd::Done;
}

}  // namespace

std::optional<std::string> Run(const std::function<std::string()>& body, std::string& why)
{
    // Not root: the body runs here, and its exceptions reach the caller as they are.
    if (::geteuid() != 0)
        return body();

    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        why = "the tests run as root and this machine has no user nobody to drop to";
        return std::nullopt;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    std::string text;
    int status = 0;
    // A hang replaces the text and sets status to -1 but leaves why empty; a pipe or fork failure
    // fills in why and stops the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (RunChild(body, uid, gid, text, status, why) == TChildEnd::Done)
            break;
        text = "hung at its start (a lock held across the fork)";
        status = -1;
    }
    // A -1 status together with a reason means pipe or fork failed, and no child result exists.
    if (status == -1 && !why.empty())
        return std::nullopt;
    // A non-zero exit (2 for a failed drop, 3 for an exception) or a death by signal throws with
    // the child's text; three hangs in a row arrive here with status -1 and the hang text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child running as nobody failed (status " + std::to_string(status) + "): " + text);
    return text;
}

}  // namespace unprivileged
