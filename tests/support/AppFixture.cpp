/*
 * Installs a fresh scripted modal, then creates the windows unless deferred; tear-down destroys
 * them only after Start ran.
 */
#include "support/AppFixture.h"

#include "app/Startup.h"

void AppFixture::SetUp()
{
    script_ = &InstallScriptedModal();
    if (!deferStart_)
        Start();
}

void AppFixture::TearDown()
{
    if (started_)
        DestroyForms();
}

void AppFixture::Start()
{
    CreateForms(std::make_shared<TPortMap>(Roots()));
    started_ = true;
}
