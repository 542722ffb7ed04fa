// The production message box: caption, text, one OK button, no icon, and the
// detail beneath the text shown as the plain text it is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include "platform/Modal.h"

namespace {

struct Shown {
    bool seen = false;
    QString title, text, informative, informativeShown;
    QMessageBox::Icon icon = QMessageBox::Information;
    QList<QAbstractButton*> buttons;
    QMessageBox::StandardButton onlyButton = QMessageBox::NoButton;
};

// Shows the message through the Qt seam and reads the box while it is up.
Shown ShowAndRead(const QString& text, const QString& detail)
{
    Shown shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.seen = true;
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.informative = box->informativeText();
        shown.icon = box->icon();
        shown.buttons = box->buttons();
        if (shown.buttons.size() == 1)
            shown.onlyButton = box->standardButton(shown.buttons.front());
        // What the operator reads: the label's text with the markup rendered.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            if (rich) {
                QTextDocument doc;
                doc.setHtml(label->text());
                shown.informativeShown = doc.toPlainText();
            } else {
                shown.informativeShown = label->text();
            }
        }
        box->accept();
    });
    MakeQtModal()->ShowMessage(nullptr, text, detail);
    return shown;
}

TEST(QtMessageBox, TheDetailStandsBeneathTheUnchangedMessageAsPlainText)
{
    const QString detail =
        QStringLiteral("COM1 is <b>/dev/ttyUSB0</b> & more.\nYou may not open it:\n    sudo usermod -aG dialout alice");
    const Shown shown = ShowAndRead(QStringLiteral("Cannot open COM-Port!"), detail);
    ASSERT_TRUE(shown.seen) << "no message box came up";
    EXPECT_EQ(shown.title, QStringLiteral("Error"));
    EXPECT_EQ(shown.text, QStringLiteral("Cannot open COM-Port!"));
    EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.onlyButton, QMessageBox::Ok);
    // Lines, indentation and angle brackets reach the operator as written.
    EXPECT_EQ(shown.informativeShown, detail);
}

TEST(QtMessageBox, WithoutADetailThereIsNoInformativeText)
{
    const Shown shown = ShowAndRead(QStringLiteral("Cannot open this file!"), QString());
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.text, QStringLiteral("Cannot open this file!"));
    EXPECT_TRUE(shown.informative.isEmpty());
}

}  // namespace
