/*
 * Implements the modal test double: each seam call appends its arguments to the public records,
 * then answers from the front of the matching queue. InstallScriptedModal hands ownership to
 * InstallModal and keeps a raw pointer in current for Script to return.
 */
#include "support/ScriptedModal.h"

#include <QDialog>

namespace {
ScriptedModal* current = nullptr;

// Both an empty queue and an empty optional taken from it come back as nullopt, which the callers
// treat as a cancel.
std::optional<QString> Take(std::deque<std::optional<QString>>& answers)
{
    if (answers.empty())
        return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}
}  // namespace

void ScriptedModal::ShowMessage(QWidget*, const QString& text, const QString& detail)
{
    Messages.push_back(text);
    Details.push_back(detail);
}

bool ScriptedModal::ExecuteSave(QWidget*, TFileDialog& dialog)
{
    // The dialog is recorded before the answer is written into it, so the record shows it as set
    // up by the caller.
    SaveDialogs.push_back(dialog);
    const auto answer = Take(SaveAnswers);
    if (!answer)
        return false;
    dialog.FileName = *answer;
    return true;
}

bool ScriptedModal::ExecuteOpen(QWidget*, TFileDialog& dialog)
{
    OpenDialogs.push_back(dialog);
    const auto answer = Take(OpenAnswers);
    if (!answer)
        return false;
    dialog.FileName = *answer;
    return true;
}

bool ScriptedModal::ExecutePrint(QWidget*, TPrintDialog& dialog, QPrinter& printer)
{
    PrintDialogs.push_back(dialog);
    if (PrintAnswers.empty())
        return false;
    const bool confirmed = PrintAnswers.front();
    PrintAnswers.pop_front();
    // OnPrint runs only on a confirmed print.
    if (confirmed && OnPrint)
        OnPrint(printer);
    return confirmed;
}

void ScriptedModal::ShowModal(QDialog& dialog)
{
    ModalDialogs.push_back(dialog.objectName());
    // The dialog is shown around the hook, so it is visible while OnShowModal works on it, and
    // nothing here ever blocks.
    dialog.show();
    if (OnShowModal)
        OnShowModal(dialog);
    dialog.hide();
}

ScriptedModal& InstallScriptedModal()
{
    auto seam = std::make_unique<ScriptedModal>();
    current = seam.get();
    InstallModal(std::move(seam));
    return *current;
}

// Dereferences current without a check, so InstallScriptedModal must have run before this is
// called.
ScriptedModal& Script() { return *current; }
