/*
 * Routes every modal interaction through one process-wide TModalSeam, held in a function-local
 * static that starts as TQtModal. Modal() hands out whatever seam is installed now. InstallModal
 * swaps in another and returns the old one, so a caller can put it back later. TQtModal maps each
 * call onto a Qt message box, file dialog or print dialog. The descriptive structs pass settings
 * in and the chosen file name out.
 */
#include "platform/Modal.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {

QString QtFilter(const QString& filter)
{
    // "CSV-Files |*.csv" -> "CSV-Files (*.csv)"
    const int bar = filter.indexOf(QLatin1Char('|'));
    // A filter without a bar is handed to Qt unchanged. Otherwise the description is trimmed and
    // the pattern is kept exactly as written.
    if (bar < 0)
        return filter;
    return filter.left(bar).trimmed() + QStringLiteral(" (") + filter.mid(bar + 1) + QStringLiteral(")");
}

// The informative text guesses its format; a detail that holds a device's
// own strings must never be read as markup, and its lines and indented
// commands must stay as they are.
QString PlainAsRich(const QString& text)
{
    // Escaping turns "<" and "&" into entities, and pre-wrap keeps line breaks and leading spaces
    // as they are.
    return QStringLiteral("<div style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</div>");
}

class TQtModal final : public TModalSeam {
public:
    void ShowMessage(QWidget* owner, const QString& text, const QString& detail) override
    {
        // With no owner the message box is parented to the active window, and it is centred over
        // it.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), text, QMessageBox::Ok,
                        owner ? owner : QApplication::activeWindow());
        // The main text is plain, so markup in it is shown literally.
        box.setTextFormat(Qt::PlainText);
        if (!detail.isEmpty())
            box.setInformativeText(PlainAsRich(detail));
        box.exec();
    }

    bool ExecuteSave(QWidget* owner, TFileDialog& dialog) override
    {
        QFileDialog fd(owner, dialog.Title, QString(), QtFilter(dialog.Filter));
        fd.setAcceptMode(QFileDialog::AcceptSave);
        fd.setFileMode(QFileDialog::AnyFile);
        // Replacing an existing file is not asked about.
        fd.setOption(QFileDialog::DontConfirmOverwrite, true);
        // An empty DefaultExt sets no suffix, so a typed name is kept exactly as typed.
        if (!dialog.DefaultExt.isEmpty())
            fd.setDefaultSuffix(dialog.DefaultExt);
        // A cancel, or an accept with no selected file, leaves dialog.FileName unchanged and
        // returns false.
        if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
            return false;
        dialog.FileName = fd.selectedFiles().front();
        return true;
    }

    bool ExecuteOpen(QWidget* owner, TFileDialog& dialog) override
    {
        QFileDialog fd(owner, dialog.Title, QString(), QtFilter(dialog.Filter));
        fd.setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile accepts a name whether or not the file exists.
        fd.setFileMode(QFileDialog::AnyFile);
        if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
            return false;
        dialog.FileName = fd.selectedFiles().front();
        return true;
    }

    bool ExecutePrint(QWidget* owner, TPrintDialog& dialog, QPrinter& printer) override
    {
        QPrintDialog pd(&printer, owner);
        pd.setMinMax(dialog.MinPage, dialog.MaxPage);
        // Page-range, selection and current-page choices are switched off in the dialog; MinPage
        // and MaxPage bound the pages it offers.
        pd.setOption(QAbstractPrintDialog::PrintPageRange, false);
        pd.setOption(QAbstractPrintDialog::PrintSelection, false);
        pd.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        return pd.exec() == QDialog::Accepted;
    }

    void ShowModal(QDialog& dialog) override { dialog.exec(); }
};

std::unique_ptr<TModalSeam>& Current()
{
    // Being a function-local static, the default seam is built on first use, whatever order
    // statics are set up in.
    static std::unique_ptr<TModalSeam> seam = std::make_unique<TQtModal>();
    return seam;
}

}  // namespace

std::unique_ptr<TModalSeam> MakeQtModal() { return std::make_unique<TQtModal>(); }

TModalSeam& Modal() { return *Current(); }

std::unique_ptr<TModalSeam> InstallModal(std::unique_ptr<TModalSeam> seam)
{
    // The old seam is moved out before the new one goes in, so the caller owns it even if it was
    // the default.
    std::unique_ptr<TModalSeam> previous = std::move(Current());
    Current() = std::move(seam);
    return previous;
}

// The detail is left empty, so only the text is shown.
void ShowErrorMessage(const QString& text) { Modal().ShowMessage(QApplication::activeWindow(), text); }
