/*
 * Draws the browser's icons with painter code and hands them out as two ordered lists, plus one
 * icon at a time for further file extensions. Each shape function paints in the coordinates of a
 * 32 by 32 square, and drawn() supplies the transparent pixmap and painter around it. The position
 * in a list is the icon's identity: the form asks for images by number, so a new one goes at the
 * end.
 */
#include "filebrowser/BrowserImages.h"

#include <QMimeDatabase>
#include <functional>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace filebrowser {

namespace {

constexpr int kSize = 32; // drawn large, shown at whatever size a view asks for

QIcon drawn(const std::function<void(QPainter &)> &draw)
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting ends before the pixmap is copied into the icon, as a pixmap should not be shared
    // while a painter is still active on it.
    p.end();
    return QIcon(pm);
}

void folder(QPainter &p)
{
    p.setPen(QPen(QColor(0x9C, 0x6A, 0x10), 1.5));
    p.setBrush(QColor(0xF2, 0xC1, 0x4E));
    QPainterPath path;
    path.moveTo(3, 9);
    path.lineTo(12, 9);
    path.lineTo(15, 12);
    path.lineTo(29, 12);
    path.lineTo(29, 27);
    path.lineTo(3, 27);
    path.closeSubpath();
    p.drawPath(path);
}

void drive(QPainter &p)
{
    p.setPen(QPen(QColor(0x40, 0x40, 0x48), 1.5));
    p.setBrush(QColor(0xB8, 0xBC, 0xC4));
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2, 2);
    p.setBrush(QColor(0x3C, 0xC8, 0x4A));
    p.drawEllipse(QRectF(23, 15.5, 3, 3));
}

// An invalid band colour gives the blank page with its cut corner; mark is then ignored.
void page(QPainter &p, const QColor &band, const QString &mark)
{
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.2));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(7, 2);
    path.lineTo(20, 2);
    path.lineTo(26, 8);
    path.lineTo(26, 30);
    path.lineTo(7, 30);
    path.closeSubpath();
    p.drawPath(path);
    if (!band.isValid())
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRect(QRectF(4, 17, 24, 10));
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(4, 17, 24, 10), Qt::AlignCenter, mark);
}

void disc(QPainter &p)
{
    p.setPen(QPen(QColor(0x60, 0x60, 0x70), 1.2));
    p.setBrush(QColor(0xD8, 0xDC, 0xF0));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(13, 13, 6, 6));
}

void plug(QPainter &p, bool connected)
{
    p.setPen(QPen(connected ? QColor(0x20, 0x8A, 0x30) : QColor(0xA0, 0x30, 0x30), 3));
    // Connected, one line runs from 4 to 28. Otherwise it stops at 13 and resumes at 19, both
    // inside the blocks drawn below, so the visible gap is the one between the blocks, 15 to 17.
    p.drawLine(QPointF(4, 16), QPointF(connected ? 28 : 13, 16));
    if (!connected)
        p.drawLine(QPointF(19, 16), QPointF(28, 16));
    p.setBrush(p.pen().color());
    p.drawRect(QRectF(10, 10, 5, 12));
    p.drawRect(QRectF(17, 10, 5, 12));
}

void tick(QPainter &p)
{
    p.setPen(QPen(QColor(0x20, 0x8A, 0x30), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}));
}

void cross(QPainter &p)
{
    p.setPen(QPen(QColor(0xB0, 0x20, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
}

} // namespace

QVector<QIcon> treeImages()
{
    return {drawn(folder),
            drawn(drive),
            drawn([](QPainter &p) { plug(p, true); }),
            drawn([](QPainter &p) { plug(p, false); }),
            drawn(tick),
            drawn(cross)};
}

// The order has to match the extensions the form starts with, since it uses one index for both
// lists.
QVector<QIcon> fileImages()
{
    return {drawn([](QPainter &p) { page(p, QColor(), QString()); }),
            drawn(folder),
            drawn(disc),
            drawn([](QPainter &p) { page(p, QColor(0x2A, 0x5D, 0xB0), QStringLiteral("VHD")); }),
            drawn([](QPainter &p) { page(p, QColor(0x1E, 0x7F, 0x6E), QStringLiteral("VHDX")); })};
}

QIcon iconForExtension(const QString &extension)
{
    // The lookup goes by name alone, so ".txt" is asked for as "x.txt" and no such file needs to
    // exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + extension, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull())
        return icon;
    // Skips the dot and keeps up to four characters: ".torrent" is marked "TORR".
    const QString mark = extension.mid(1, 4).toUpper();
    return drawn([&mark](QPainter &p) { page(p, QColor(0x70, 0x70, 0x78), mark); });
}

} // namespace filebrowser
