// The application's icon is the installed SVG picture, drawn at every size a
// title bar or task switcher asks for, and set as every window's icon.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>

#include "app/AppIcon.h"
#include "common/ProgramInfo.h"

namespace {

QImage At(const QIcon& icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Close to the colour, allowing for anti-aliasing.
bool Near(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40 && qAlpha(pixel) > 200;
}

}  // namespace

TEST(AppIcon, ThePictureAtEverySize)
{
    const QIcon icon = MakeApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = At(icon, size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Rounded corners are transparent; the hub of the table is dark blue,
        // the plate around it steel blue, the index pointer red.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        const auto at = [&](double x, double y) { return image.pixel(int(x * size / 128), int(y * size / 128)); };
        EXPECT_TRUE(Near(at(64, 71.5), QColor(0x0c, 0x26, 0x40)) || size < 32) << std::hex << at(64, 71.5);
        EXPECT_TRUE(Near(at(20, 110), QColor(0x1a, 0x43, 0x68))) << std::hex << at(20, 110);
        EXPECT_TRUE(Near(at(82, 51.5), QColor(0xd7, 0x26, 0x1e)) || size < 32) << std::hex << at(82, 51.5);
    }
}

TEST(AppIcon, IdentitySetsTheWindowIconAndTheDesktopEntry)
{
    SetApplicationIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(kQuadrelixAppId));
    EXPECT_EQ(QApplication::applicationDisplayName(), "Quadrelix");
    EXPECT_EQ(QApplication::applicationVersion(), QString::fromLatin1(kQuadrelixVersion));
    EXPECT_EQ(At(QApplication::windowIcon(), 32), At(MakeApplicationIcon(), 32));
    EXPECT_EQ(At(QApplication::windowIcon(), 256), At(MakeApplicationIcon(), 256));
}
