/*
 * Runs the whole program in a fixed order: arguments, application object, identity, the six
 * windows, then the message loop. The windows are torn down in reverse order whether the loop
 * ended normally or start-up threw.
 */
#include "app/Startup.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"
#include "serial/PortMap.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "platform/Application.h"
#include "platform/Modal.h"

void CreateForms(std::shared_ptr<const TPortMap> portMap, TForm1::TPortSearch search)
{
    Form1 = new TForm1(std::move(portMap), search);
    Form1->showMaximized();
    Form2 = new TForm2(Form1->MdiArea);
    Form3 = new TForm3(Form1->MdiArea);
    Form4 = new TForm4(Form1);
    // Form6 takes the main window by reference, and it is created before Form5.
    Form6 = new TForm6(*Form1);
    Form5 = new TForm5(Form1);
}

void DestroyForms()
{
    // Deletion runs in reverse of creation, with Form1 last, and each pointer is cleared so no
    // later code reaches a deleted window.
    delete Form5;
    Form5 = nullptr;
    delete Form6;
    Form6 = nullptr;
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

int RunQuadrelix(int argc, char** argv)
{
    // --help and --version answer without a window, even where no display is.
    if (const std::optional<int> exitCode = HandleCommandLine(argc, argv, stdout, stderr))
        return *exitCode;
    TApplication app(argc, argv);
    SetApplicationIdentity();
    // Stays 1 when creating the forms or the loop throws, so a failed start still ends with a
    // nonzero code.
    int result = 1;
    try {
        // No search mode is passed, so the default Discover runs the port discovery inside Form1's
        // constructor, before the loop starts.
        CreateForms(std::make_shared<TPortMap>());
        result = app.exec();
    } catch (const std::exception& e) {
        // Only an error that escapes start-up ends the program, after showing it.
        ShowEscapedError(e.what());
    } catch (...) {
        ShowEscapedError(nullptr);
    }
    // Runs both after the loop returns and after a caught error, so windows created before a throw
    // are still deleted.
    DestroyForms();
    return result;
}
