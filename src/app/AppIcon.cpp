#include "app/AppIcon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "common/ProgramInfo.h"

QIcon MakeApplicationIcon()
{
    // Drawn here rather than left to Qt's SVG icon plugin, so the picture
    // does not depend on a plugin being found at run time.
    QSvgRenderer renderer(QStringLiteral(":/icons/quadrelix.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void SetApplicationIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Quadrelix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quadrelix"));
    QApplication::setApplicationVersion(QString::fromLatin1(kQuadrelixVersion));
    // Lets the desktop match the windows with the installed menu entry.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kQuadrelixAppId));
    QApplication::setWindowIcon(MakeApplicationIcon());
}
