/*
 * Gives each TChildForm its own TChildFrame inside the MDI area and keeps both alive across
 * closes. Closing the frame is ignored and turned into FormClose, which records the form's client
 * size and hides the frame. BringBack adds the frame to the area again if it has left it, shows
 * it, restores the recorded client size and makes it the active sub-window.
 */
#include "platform/ChildForm.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMdiArea>

// The frame is not deleted when it closes, so its form survives a close.
TChildFrame::TChildFrame(TChildForm& form) : form_(form) { setAttribute(Qt::WA_DeleteOnClose, false); }

void TChildFrame::closeEvent(QCloseEvent* event)
{
    // The close is refused, and FormClose hides the frame in its place.
    event->ignore();
    form_.FormClose();
}

TChildForm::TChildForm(QMdiArea* area, const QString& caption, int outerWidth, int outerHeight)
    : area_(area), frame_(new TChildFrame(*this))
{
    frame_->setWidget(this);
    frame_->setWindowTitle(caption);
    setWindowTitle(caption);
    area_->addSubWindow(frame_);
    // The size includes the frame's border and title bar.
    frame_->resize(outerWidth, outerHeight);
}

void TChildForm::FinishCreation(const QIcon& icon)
{
    frame_->setWindowIcon(icon);
    // Visible from creation; lay out now so that the client size is known.
    frame_->show();
    if (frame_->layout())
        frame_->layout()->activate();
    RecordClientSize();
}

void TChildForm::SetClientSize(int width, int height)
{
    // The frame adds its border and title bar around the client area.
    const QSize chrome = frame_->size() - size();
    frame_->resize(QSize(width, height) + chrome);
}

void TChildForm::RecordClientSize()
{
    recordedWidth_ = ClientWidth();
    recordedHeight_ = ClientHeight();
}

void TChildForm::SetPosition(int left, int top) { frame_->move(left, top); }

bool TChildForm::IsShown() const { return frame_->isVisible(); }

void TChildForm::BringToFront()
{
    frame_->raise();
    area_->setActiveSubWindow(frame_);
}

void TChildForm::FormClose()
{
    RecordClientSize();
    frame_->hide();
}

void TChildForm::BringBack()
{
    if (frame_->mdiArea() != area_)
        area_->addSubWindow(frame_);
    frame_->show();
    // Restores the size recorded at the last close, or at FinishCreation if the frame was never
    // closed.
    SetClientSize(recordedWidth_, recordedHeight_);
    BringToFront();
}
