#pragma once
// A round indicator whose brush colour is its value (clSilver = off).

#include <QString>
#include <QWidget>
#include <vector>

#include "common/Colors.h"

class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    TColor BrushColor() const { return brush_; }
    void SetBrushColor(TColor color);

    // Every colour but clSilver is lit.
    bool IsLit() const { return brush_ != clSilver; }

    // What a lit colour means on this lamp ("fault"), for those who cannot
    // see it: the lamp is then heard as "on, fault".
    void SetColorMeaning(TColor color, const QString& meaning);
    // "off", or "on, " and the meaning of the colour, or its name where it
    // has none ("on, #0102fa").
    QString ValueText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor brush_ = clSilver;
    std::vector<std::pair<TColor, QString>> meanings_;
};
