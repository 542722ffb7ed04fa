#include "support/Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unprivileged {

TForbiddenPty::TForbiddenPty()
{
    if (::chmod(SlavePath().c_str(), ::geteuid() == 0 ? 0600 : 0000) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + SlavePath());
}

namespace {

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

std::optional<std::string> Run(const std::function<std::string()>& body, std::string& why)
{
    if (::geteuid() != 0)
        return body();

    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        why = "the tests run as root and this machine has no user nobody to drop to";
        return std::nullopt;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    int out[2];
    if (::pipe(out) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(out[0]);
        // Groups first: after setuid there is no right left to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0) {
            WriteAll(out[1], std::string("could not drop to nobody: ") + std::strerror(errno));
            ::_exit(2);
        }
        std::string text;
        int status = 0;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
            status = 3;
        }
        WriteAll(out[1], text);
        ::close(out[1]);
        // No exit handlers: they belong to the parent's test run.
        ::_exit(status);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child running as nobody failed (status " + std::to_string(status) + "): " + text);
    return text;
}

}  // namespace unprivileged
