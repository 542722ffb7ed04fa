// quadrelix-web: the history of read-outs in a browser.

#include <malloc.h>
#include <stdlib.h>
#include <signal.h>

#include <QGuiApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ProgramInfo.h"
#include "common/StopSignals.h"
#include "history/HistoryStore.h"
#include "web/WebHistory.h"
#include "web/WebOptions.h"
#include "web/WebServer.h"
#include "web/BasicAuth.h"

int main(int argc, char** argv)
{
    TWebOptions options;
    try {
        options = ReadWebOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        std::fprintf(stderr, "quadrelix-web: %s\nTry quadrelix-web --help.\n", e.what());
        return 2;
    }
    if (options.Version) {
        std::printf("quadrelix-web %s\n", kQuadrelixVersion);
        return 0;
    }
    if (options.Help) {
        std::fputs(WebHelpText().c_str(), stdout);
        return 0;
    }
    // The plots are painted with Qt's fonts, which need an application object;
    // no display is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QGuiApplication qt(qtArgc, argv);
    signal(SIGPIPE, SIG_IGN);
    // Many worker threads, little work each: without a bound, the C library
    // gives each its own memory arena, and the server grows with its threads.
    mallopt(M_ARENA_MAX, 2);

    std::unique_ptr<TWebHistory> history;
    try {
        history = std::make_unique<TWebHistory>(options.History.empty() ? DefaultHistoryPath() : options.History);
        if (!options.Users.empty())
            options.Server.Users = ReadUsersFile(options.Users);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quadrelix-web: %s\n", e.what());
        return 4;
    }
    TWebServer server(*history, options.Server);
    // The first SIGINT or SIGTERM stops the server cleanly (exit 0, as a
    // service is stopped); a second ends it at once.
    TStopSignals stop([&server] { server.Stop(); });
    std::string whyNot;
    if (!server.Run(whyNot)) {
        std::fprintf(stderr, "quadrelix-web: %s\n", whyNot.c_str());
        return 5;
    }
    return 0;
}
