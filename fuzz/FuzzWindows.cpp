/*
 * Builds one headless application with its windows per process and keeps it behind a file-level
 * pointer, so repeated starts reuse it, and registers its teardown to run at exit. Messages caught
 * by the scripted modal pile up until TakeFuzzMessages hands them over and empties the list.
 * ComposeFixedDataFile and FuzzCheckSameFile let a target compose the data file twice and abort on
 * the first differing line.
 */
#include "FuzzWindows.h"

#include <QApplication>
#include <QDateTime>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "TempPortRoots.h"
#include "app/Startup.h"
#include "files/DataFileExport.h"
#include "support/ScriptedModal.h"

namespace {

// argc and argv live here, beside the application, because QApplication keeps references to them
// for as long as it exists.
struct TFuzzWindows {
    int argc = 1;
    char name[16] = "fuzz";
    char* argv[2] = {name, nullptr};
    TTempRoots ports;
    std::unique_ptr<QApplication> app;
};

TFuzzWindows* windows = nullptr;

// The forms go first, then the struct, so the windows are gone before the QApplication they belong
// to.
void StopFuzzWindows()
{
    DestroyForms();
    delete windows;
    windows = nullptr;
}

}  // namespace

void StartFuzzWindows()
{
    if (windows)
        return;
    // Overwrite set to 1 forces offscreen even when the caller's environment names another
    // platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    windows = new TFuzzWindows;
    windows->app = std::make_unique<QApplication>(windows->argc, windows->argv);
    InstallScriptedModal();
    CreateForms(windows->ports.Map());
    // Start-up with no port says so; that is not the parsers' doing.
    Script().Messages.clear();
    std::atexit(StopFuzzWindows);
}

std::vector<QString> TakeFuzzMessages()
{
    std::vector<QString> messages;
    // The swap leaves the script's list empty, so the next call returns only newer messages.
    messages.swap(Script().Messages);
    return messages;
}

QByteArray ComposeFixedDataFile()
{
    // Static, so every call composes with the same moment.
    static const QDateTime fixed(QDate(2024, 6, 11), QTime(9, 30, 15));
    return ComposeDataFile(fixed);
}

void FuzzCheckSameFile(const QByteArray& expected, const QByteArray& actual, const char* what)
{
    if (expected == actual)
        return;
    const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
    // Runs to the longer file's end; a line one file lacks shows as "(none)", and only the first
    // differing line is printed.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("(none)");
        const QByteArray y = i < b.size() ? b[i] : QByteArray("(none)");
        if (x != y) {
            std::fprintf(stderr, "line %lld differs:\n  expected: %s\n  actual:   %s\n", static_cast<long long>(i + 1),
                         x.trimmed().constData(), y.trimmed().constData());
            break;
        }
    }
    FuzzFailure(what);
}
