/*
 * Paints the console's icons and splash picture in code, so no image files are loaded. Small
 * drawing functions on a 16-unit grid are combined, for example a monitor with a badge, and
 * paintedIcon runs each at several pixel sizes to make one QIcon. The public functions keep the
 * finished icons in static lists, painted at the first call, and wrap them in a TImageList; the
 * splash picture is painted anew at each call. Everything rests on QPixmap, so a QGuiApplication
 * must exist before the first call.
 */
#include "console/widgets/ConsoleImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <functional>

namespace ConsoleImages {

namespace {
// Every image is drawn on a 16 x 16 grid and scaled to the size asked for.
using Draw = std::function<void(QPainter &)>;

// The palette the drawings share. The darker() and lighter() variants are derived from it, so a
// change here reaches badges, signs and screens together.
const QColor kFrame(0x4a, 0x55, 0x63);
const QColor kScreen(0x3d, 0x8b, 0xd9);
const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kAmber(0xe6, 0x9b, 0x12);
const QColor kRed(0xd0, 0x3a, 0x2f);
const QColor kBlue(0x2f, 0x6f, 0xc4);
const QColor kGrey(0x8a, 0x93, 0x9d);

// Runs the drawing once per size instead of scaling one bitmap, so edges stay sharp. The drawing
// must therefore give the same picture each time it is called.
QIcon paintedIcon(const Draw &draw)
{
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        // A new pixmap has undefined content; without this fill the uncovered parts would show
        // garbage.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The division must be in floating point: size 20 gives a factor of 1.25, where an integer
        // division would give 1 and leave the picture too small.
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        // Painting has to end before the pixmap is handed on, since the painter still holds it as
        // its device.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The round cap also matters for drawPoint: it turns a single point into a round dot as wide as
// the pen, which the question mark and the exclamation signs use.
QPen outline(const QColor &c, qreal w = 1.0)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws the frame first, then the screen inside it, then the stand. It leaves no pen and the
// frame's brush set, so whatever is drawn on top must choose its own.
void monitor(QPainter &p, const QColor &screen)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    p.drawRoundedRect(QRectF(0.5, 1.5, 15, 10.5), 1.5, 1.5);
    QLinearGradient g(0, 2.5, 0, 11);
    g.setColorAt(0, screen.lighter(135));
    g.setColorAt(1, screen);
    p.setBrush(g);
    p.drawRect(QRectF(1.7, 2.7, 12.6, 8.1));
    p.setBrush(kFrame);
    // The neck ends at 13.6 and the foot begins at 13.4; the overlap hides any seam between them.
    p.drawRect(QRectF(6.5, 12, 3, 1.6));
    p.drawRoundedRect(QRectF(4, 13.4, 8, 1.6), 0.6, 0.6);
}

// A round badge in the lower right corner with a white glyph drawn in badge units (0..7).
void badge(QPainter &p, const QColor &c, const std::function<void(QPainter &)> &glyph)
{
    // The saved state keeps the shifted origin and the white pen from reaching what the caller
    // draws next.
    p.save();
    // The circle is 7.2 wide, so it ends at 15.7 and stays inside the 16-unit grid.
    p.translate(8.5, 8.5);
    p.setPen(QPen(Qt::white, 0.9));
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 0, 7.2, 7.2));
    p.setPen(outline(Qt::white, 1.1));
    // Glyphs start with a white pen and a white brush: filled shapes only drop the pen, while open
    // strokes such as the question mark must clear the brush.
    p.setBrush(Qt::white);
    glyph(p);
    p.restore();
}

// A full-size round status sign with a white glyph in 16-unit coordinates.
void sign(QPainter &p, const QColor &c, const std::function<void(QPainter &)> &glyph)
{
    // The gradient's centre lies up and left of the circle's centre at (8, 8), which makes the
    // sign look lit from there.
    QRadialGradient g(QPointF(6, 5), 9);
    g.setColorAt(0, c.lighter(125));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(125), 0.8));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(outline(Qt::white, 1.8));
    // Unlike in a badge, the glyph starts with no brush, so one that fills shapes has to set it.
    // The painter's state is not restored afterwards.
    p.setBrush(Qt::NoBrush);
    glyph(p);
}

// A badge glyph: it relies on the white brush that badge() has set and only removes the pen, so
// the triangle keeps its exact size.
void play(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(2.6, 1.8), QPointF(5.6, 3.6), QPointF(2.6, 5.4)}));
}
void pauseBars(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(2.1, 1.9, 1.1, 3.4));
    p.drawRect(QRectF(4.0, 1.9, 1.1, 3.4));
}
void downArrow(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(3, 1.5), QPointF(4.2, 1.5), QPointF(4.2, 3.4), QPointF(5.5, 3.4),
                             QPointF(3.6, 5.6), QPointF(1.7, 3.4), QPointF(3, 3.4)}));
}
// Two curves form the hook and the stem, stroked with the pen badge() has set. The brush is
// cleared, or the open path would be filled.
void question(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(2.4, 2.7);
    path.cubicTo(2.4, 1.2, 5.0, 1.2, 5.0, 2.6);
    path.cubicTo(5.0, 3.5, 3.6, 3.5, 3.6, 4.5);
    p.drawPath(path);
    // The round cap of the pen makes this the dot under the stem.
    p.drawPoint(QPointF(3.6, 5.7));
}
void circleArrow(QPainter &p, qreal cx, qreal cy, qreal r, qreal w)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(outline(Qt::white, w));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc runs from 60 to 340 degrees and leaves a gap of 80 degrees at the right for the
    // arrowhead.
    p.drawArc(QRectF(cx - r, cy - r, 2 * r, 2 * r), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // This is the arc's start at 60 degrees: the cosine is 0.5 and the sine about 0.87, subtracted
    // because y grows downwards. With centre 3.6 and radius 1.9 it is about (4.55, 1.95). The head
    // around it points clockwise and grows with the pen width.
    const qreal tipX = cx + r * 0.5, tipY = cy - r * 0.87;
    p.drawPolygon(QPolygonF({QPointF(tipX + w * 1.3, tipY - w * 0.2), QPointF(tipX - w * 0.4, tipY - w * 1.4),
                             QPointF(tipX - w * 0.1, tipY + w * 1.1)}));
}

void server(QPainter &p)
{
    // The gradient runs across the width, light in the middle, so the upright case looks slightly
    // rounded.
    QLinearGradient g(3, 0, 13, 0);
    g.setColorAt(0, QColor(0x6b, 0x76, 0x84));
    g.setColorAt(0.5, QColor(0x8e, 0x99, 0xa6));
    g.setColorAt(1, QColor(0x5a, 0x64, 0x70));
    p.setPen(QPen(QColor(0x37, 0x3f, 0x48), 0.7));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3.2, 0.8, 9.6, 14.4), 1.2, 1.2);
    p.setPen(QPen(QColor(0x37, 0x3f, 0x48), 0.6));
    for (qreal y : {3.6, 6.0, 8.4})
        p.drawLine(QPointF(4.6, y), QPointF(11.4, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7c, 0xe0, 0x6a));
    p.drawEllipse(QRectF(4.6, 11.6, 1.6, 1.6));
    p.setBrush(QColor(0x9f, 0xd3, 0xff));
    p.drawEllipse(QRectF(7, 11.6, 1.6, 1.6));
}

// Leaves no pen set; the DvdDrive image draws one more line on top and has to set its own.
void drive(QPainter &p)
{
    QLinearGradient g(0, 5, 0, 12);
    g.setColorAt(0, QColor(0xa9, 0xb2, 0xbc));
    g.setColorAt(1, QColor(0x6c, 0x76, 0x82));
    p.setPen(QPen(QColor(0x3d, 0x45, 0x4f), 0.7));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.8, 4.8, 14.4, 7.4), 1.4, 1.4);
    p.setPen(QPen(QColor(0x3d, 0x45, 0x4f), 0.6));
    p.drawLine(QPointF(2.2, 9.6), QPointF(9.5, 9.6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7c, 0xe0, 0x6a));
    p.drawEllipse(QRectF(11.6, 8.8, 1.8, 1.8));
}

void disc(QPainter &p)
{
    QRadialGradient g(QPointF(8, 8), 7);
    g.setColorAt(0, QColor(0xf2, 0xf4, 0xf7));
    g.setColorAt(0.6, QColor(0xc9, 0xd6, 0xe8));
    g.setColorAt(1, QColor(0xa7, 0xb8, 0xd6));
    p.setPen(QPen(QColor(0x6c, 0x7a, 0x8c), 0.7));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.2, 1.2, 13.6, 13.6));
    // The hole is painted white, not cut out, so it stays white on a coloured background. The pen
    // of the rim is still set and outlines it.
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6.2, 6.2, 3.6, 3.6));
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 170), 0.9));
    p.setBrush(Qt::NoBrush);
    // A translucent highlight from 100 to 170 degrees, at the upper left of the disc.
    p.drawArc(QRectF(3.2, 3.2, 9.6, 9.6), 100 * 16, 70 * 16);
}

void network(QPainter &p)
{
    // The lines come first so that the boxes cover their ends: the upper box reaches down to 4.6
    // while the line starts at 4.
    p.setPen(outline(kFrame, 1.2));
    p.drawLine(QPointF(8, 4), QPointF(8, 8.5));
    p.drawLine(QPointF(3, 8.5), QPointF(13, 8.5));
    p.drawLine(QPointF(3, 8.5), QPointF(3, 11));
    p.drawLine(QPointF(13, 8.5), QPointF(13, 11));
    p.drawLine(QPointF(8, 8.5), QPointF(8, 11));
    p.setPen(QPen(kBlue.darker(130), 0.6));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(5.5, 1, 5, 3.6), 0.8, 0.8);
    p.setBrush(kGreen);
    // Each box is 4.4 wide, which puts the centres at 3, 8 and 13, where the lines come down.
    // Moving a box means moving its line.
    for (qreal x : {0.8, 5.8, 10.8})
        p.drawRoundedRect(QRectF(x, 11, 4.4, 3.6), 0.8, 0.8);
}

// Despite its name it draws a rising and falling line over a dark grid, with no bars.
void barChart(QPainter &p)
{
    p.setPen(QPen(QColor(0x2a, 0x2f, 0x36), 0.6));
    p.setBrush(QColor(0x20, 0x24, 0x2a));
    p.drawRoundedRect(QRectF(0.8, 1.2, 14.4, 13.6), 1.2, 1.2);
    p.setPen(QPen(QColor(0x1f, 0x7a, 0x33), 0.4));
    for (qreal y : {4.5, 8.0, 11.5})
        p.drawLine(QPointF(1.6, y), QPointF(14.4, y));
    p.setPen(outline(QColor(0x5c, 0xf0, 0x6e), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(2.2, 11.5), QPointF(5, 8.5), QPointF(7.5, 10), QPointF(10.5, 4.5),
                              QPointF(13.6, 6)}));
}

void camera(QPainter &p)
{
    p.setPen(QPen(QColor(0x2d, 0x33, 0x3b), 0.7));
    p.setBrush(QColor(0x55, 0x60, 0x6d));
    p.drawRoundedRect(QRectF(0.8, 4, 14.4, 9.6), 1.6, 1.6);
    p.drawRoundedRect(QRectF(5, 2.2, 6, 2.6), 0.8, 0.8);
    // The highlight sits a little up and left of the lens centre at (8, 8.8), so the glass looks
    // curved.
    QRadialGradient g(QPointF(7.4, 8), 3.6);
    g.setColorAt(0, QColor(0x9f, 0xd3, 0xff));
    g.setColorAt(1, QColor(0x1f, 0x4f, 0x8a));
    p.setPen(QPen(QColor(0xd8, 0xdd, 0xe3), 0.9));
    p.setBrush(g);
    p.drawEllipse(QRectF(4.6, 5.4, 6.8, 6.8));
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawEllipse(QRectF(12.2, 5.2, 1.6, 1.3));
}

void hourglass(QPainter &p)
{
    p.setPen(outline(QColor(0x6b, 0x4a, 0x10), 1.0));
    p.drawLine(QPointF(3.5, 1.5), QPointF(12.5, 1.5));
    p.drawLine(QPointF(3.5, 14.5), QPointF(12.5, 14.5));
    p.setBrush(QColor(0xff, 0xf4, 0xd6));
    // The six points narrow to a waist 1.2 wide at half height. The two amber triangles drawn
    // after it are the sand above and below that waist.
    p.drawPolygon(QPolygonF({QPointF(4.5, 1.8), QPointF(11.5, 1.8), QPointF(8.6, 8), QPointF(11.5, 14.2),
                             QPointF(4.5, 14.2), QPointF(7.4, 8)}));
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawPolygon(QPolygonF({QPointF(5.9, 4), QPointF(10.1, 4), QPointF(8, 7.6)}));
    p.drawPolygon(QPolygonF({QPointF(8, 10.5), QPointF(10.6, 13.8), QPointF(5.4, 13.8)}));
}

void hierarchy(QPainter &p)
{
    p.setPen(outline(kFrame, 1.0));
    // The trunk and branches go under the boxes. The branches at 8.5 and 12.5 meet the middle of
    // the green boxes, which are 3.8 high and start at 6.6 and 10.6.
    p.drawLine(QPointF(4, 4.5), QPointF(4, 12.5));
    p.drawLine(QPointF(4, 8.5), QPointF(8, 8.5));
    p.drawLine(QPointF(4, 12.5), QPointF(8, 12.5));
    p.setPen(QPen(kBlue.darker(130), 0.6));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, 6, 4), 0.8, 0.8);
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(8, 6.6, 7, 3.8), 0.8, 0.8);
    p.drawRoundedRect(QRectF(8, 10.6, 7, 3.8), 0.8, 0.8);
}

void eject(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(14, 9), QPointF(2, 9)}));
    p.drawRoundedRect(QRectF(2, 11, 12, 2.6), 0.6, 0.6);
}

void plugApart(QPainter &p)
{
    p.setPen(outline(kFrame, 1.6));
    p.drawLine(QPointF(1, 12), QPointF(4, 9));
    p.drawLine(QPointF(12, 4), QPointF(15, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    p.drawRoundedRect(QRectF(3.4, 5.4, 4, 5), 1, 1);
    p.drawRoundedRect(QRectF(8.6, 5.4, 4, 5), 1, 1);
    // The red stroke is drawn last, through the gap from 7.4 to 8.6 between the two plug bodies.
    p.setPen(outline(kRed, 1.4));
    p.drawLine(QPointF(7.8, 3.2), QPointF(8.2, 12.8));
}

// The power symbol: a ring open at the top with a bar through the gap, in 16-unit space.
void powerGlyph(QPainter &p, qreal cx, qreal cy, qreal r, qreal w)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(outline(Qt::white, w));
    // The ring starts at 120 degrees and runs 300 degrees round to 60, which leaves a gap of 60
    // degrees centred on the top.
    p.drawArc(QRectF(cx - r, cy - r, 2 * r, 2 * r), 120 * 16, 300 * 16);
    // The bar starts just above the ring and stops short of its centre. For centre 8.4, radius 3.8
    // and width 1.7 it runs from 3.92 to 8.02.
    p.drawLine(QPointF(cx, cy - r - w * 0.4), QPointF(cx, cy - r * 0.1));
}

void gear(QPainter &p)
{
    p.save();
    p.translate(8, 8);
    p.setPen(QPen(kFrame.darker(120), 0.6));
    p.setBrush(kGrey);
    // Each tooth is drawn pointing up and the painter is then turned by 45 degrees; eight turns
    // make a full circle.
    for (int i = 0; i < 8; ++i) {
        p.drawRoundedRect(QRectF(-1.4, -7.2, 2.8, 3.4), 0.5, 0.5);
        p.rotate(45);
    }
    // The body has to follow the teeth: its radius of 5.2 covers their inner ends, which reach in
    // to 3.8.
    p.drawEllipse(QRectF(-5.2, -5.2, 10.4, 10.4));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(-2, -2, 4, 4));
    p.restore();
}

void fullScreen(QPainter &p)
{
    monitor(p, kScreen);
    p.setPen(outline(Qt::white, 1.1));
    p.setBrush(Qt::NoBrush);
    // dx and dy are signs that point from the corner towards the middle of the screen. The upper
    // right corner with (-1, 1) goes from (10.6, 4) through (13, 4) to (13, 6).
    const auto corner = [&](QPointF at, qreal dx, qreal dy) {
        p.drawPolyline(QPolygonF({at + QPointF(dx * 2.4, 0), at, at + QPointF(0, dy * 2.0)}));
    };
    corner(QPointF(3, 4), 1, 1);
    corner(QPointF(13, 4), -1, 1);
    corner(QPointF(3, 9.5), 1, -1);
    corner(QPointF(13, 9.5), -1, -1);
}

void prompt(QPainter &p)
{
    monitor(p, QColor(0x1b, 0x22, 0x2b));
    p.setPen(outline(QColor(0x7c, 0xe0, 0x6a), 1.1));
    p.drawPolyline(QPolygonF({QPointF(3.6, 4.6), QPointF(5.6, 6.6), QPointF(3.6, 8.6)}));
    p.drawLine(QPointF(6.8, 8.8), QPointF(10, 8.8));
}

QList<QIcon> mainImages()
{
    // The enumerators used below are positions in this list, so each must be below 42; indexing
    // does not grow it. Positions that no line sets remain null icons, which keeps the others at
    // their numbers.
    QList<QIcon> list(42);
    // The drawing runs at once, for all sizes, and is not kept.
    auto set = [&](int i, const Draw &d) { list[i] = paintedIcon(d); };
    set(PausedMachine, [](QPainter &p) { monitor(p, kScreen); badge(p, kAmber, pauseBars); });
    set(RunningMachine, [](QPainter &p) { monitor(p, kScreen); badge(p, kGreen, play); });
    // Reset VM
    set(ResetMachine, [](QPainter &p) {
        monitor(p, kScreen);
        // The reset, reboot, changing and starting machines share this arrow and differ only in
        // the badge colour: red, green, amber and blue.
        badge(p, kRed, [](QPainter &q) { circleArrow(q, 3.6, 3.6, 1.9, 0.9); });
    });
    set(SavedMachine, [](QPainter &p) { monitor(p, kGrey); badge(p, kBlue, downArrow); });
    // An error (event levels)
    set(ErrorSign, [](QPainter &p) {
        sign(p, kRed, [](QPainter &q) {
            q.drawLine(QPointF(8, 4.4), QPointF(8, 9));
            // The pen of sign() is 1.8 wide with round caps, so this point becomes the dot of the
            // exclamation mark.
            q.drawPoint(QPointF(8, 11.6));
        });
    });
    // Shutdown OS: the guest is asked to shut down
    set(ShutdownMachine, [](QPainter &p) {
        monitor(p, kScreen);
        badge(p, kRed, [](QPainter &q) { powerGlyph(q, 3.6, 3.8, 1.9, 0.9); });
    });
    set(OtherStateMachine, [](QPainter &p) { monitor(p, kGrey); badge(p, kGrey.darker(130), question); });
    // Reboot VM
    set(RebootMachine, [](QPainter &p) {
        monitor(p, kScreen);
        badge(p, kGreen, [](QPainter &q) { circleArrow(q, 3.6, 3.6, 1.9, 0.9); });
    });
    set(Unplugged, plugApart);
    set(WaitingDots, [](QPainter &p) {
        sign(p, kAmber, [](QPainter &q) {
            // The dots are filled, so the glyph swaps the pen of sign() for a white brush.
            q.setPen(Qt::NoPen);
            q.setBrush(Qt::white);
            for (qreal x : {4.4, 7.2, 10.0})
                q.drawEllipse(QRectF(x, 7, 1.8, 1.8));
        });
    });
    set(ConnectedHost, [](QPainter &p) {
        sign(p, kGreen, [](QPainter &q) {
            q.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7, 10.4), QPointF(11.2, 5.8)}));
        });
    });
    set(Machine, [](QPainter &p) { monitor(p, kScreen); });
    set(Camera, camera);
    set(Host, server);
    set(NotConnectedHost, [](QPainter &p) { sign(p, kGrey, [](QPainter &q) { q.drawLine(QPointF(5, 8), QPointF(11, 8)); }); });
    set(InformationSign, [](QPainter &p) {
        sign(p, kBlue, [](QPainter &q) {
            q.drawLine(QPointF(8, 7.4), QPointF(8, 11.4));
            q.drawPoint(QPointF(8, 4.8));
        });
    });
    set(ErrorCross, [](QPainter &p) {
        sign(p, kRed, [](QPainter &q) {
            q.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            q.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        });
    });
    set(Disc, disc);
    set(Hourglass, hourglass);
    set(ChangingMachine, [](QPainter &p) {
        monitor(p, kScreen);
        badge(p, kAmber, [](QPainter &q) { circleArrow(q, 3.6, 3.6, 1.9, 0.9); });
    });
    set(Console, prompt);
    set(Settings, gear);
    // Close
    set(Close, [](QPainter &p) {
        sign(p, kGrey.darker(115), [](QPainter &q) {
            q.drawLine(QPointF(5.6, 5.6), QPointF(10.4, 10.4));
            q.drawLine(QPointF(10.4, 5.6), QPointF(5.6, 10.4));
        });
    });
    set(FullScreen, fullScreen);
    set(Management, hierarchy);
    // Suspend VM: the machine's state goes to disk
    set(SuspendMachine, [](QPainter &p) {
        monitor(p, kScreen);
        badge(p, kBlue, [](QPainter &q) {
            q.setPen(Qt::NoPen);
            q.drawRoundedRect(QRectF(1.6, 1.6, 4, 4), 0.5, 0.5);
            // The notch uses the badge's own colour, so it looks cut out of the white square. If
            // the badge colour changes, this one has to follow.
            q.setBrush(kBlue);
            q.drawRect(QRectF(2.5, 1.6, 2.2, 1.4));
        });
    });
    set(StartingMachine, [](QPainter &p) {
        monitor(p, kScreen);
        badge(p, kBlue, [](QPainter &q) { circleArrow(q, 3.6, 3.6, 1.9, 0.9); });
    });
    set(DvdDrive, [](QPainter &p) {
        drive(p);
        p.setPen(QPen(QColor(0x3d, 0x45, 0x4f), 0.8));
        p.drawLine(QPointF(2.4, 7), QPointF(9.5, 7));
    });
    set(Snapshot, camera);
    set(Eject, eject);
    set(StoppedMachine, [](QPainter &p) {
        // A nearly black screen sets the stopped machine apart from the lit and grey screens of
        // the other states.
        monitor(p, QColor(0x2a, 0x30, 0x38));
        badge(p, kGrey.darker(140), [](QPainter &q) {
            q.setPen(Qt::NoPen);
            q.drawRect(QRectF(2.2, 2.2, 2.8, 2.8));
        });
    });
    set(OfflineHost, [](QPainter &p) {
        sign(p, kRed.darker(125), [](QPainter &q) {
            // The two strokes do not meet, which reads as a broken line.
            q.drawLine(QPointF(4.2, 9.4), QPointF(6.8, 6.8));
            q.drawLine(QPointF(9.2, 9.2), QPointF(11.8, 6.6));
        });
    });
    set(NotAnsweringHost, [](QPainter &p) {
        sign(p, kAmber, [](QPainter &q) {
            // The same exclamation mark as in ErrorSign; only the amber ground tells the two
            // apart.
            q.drawLine(QPointF(8, 4.4), QPointF(8, 9));
            q.drawPoint(QPointF(8, 11.6));
        });
    });
    set(PowerOff, [](QPainter &p) { sign(p, kRed, [](QPainter &q) { powerGlyph(q, 8, 8.4, 3.8, 1.7); }); });
    return list;
}

// The hot variant changes colours only; the shapes stay in place, so switching between the two
// icons does not make the button jump.
void startButton(QPainter &p, bool hot)
{
    QLinearGradient g(0, 0, 0, 16);
    g.setColorAt(0, hot ? QColor(0x5a, 0xa2, 0xf0) : QColor(0x3b, 0x7d, 0xd0));
    g.setColorAt(1, hot ? QColor(0x2f, 0x72, 0xd0) : QColor(0x25, 0x58, 0xa8));
    p.setPen(QPen(hot ? QColor(0x1d, 0x4f, 0x99) : QColor(0x1a, 0x40, 0x7a), 0.5));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(hot ? QColor(0xff, 0xff, 0xff) : QColor(0xe8, 0xf0, 0xfb));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRoundedRect(QRectF(3.6 + c * 3.3, 3.6 + r * 3.3, 2.2, 2.2), 0.5, 0.5);
}
} // namespace

TImageList MainImages()
{
    // The icons are painted once, at the first call; later calls only wrap the same list again.
    static const QList<QIcon> images = mainImages();
    return TImageList(QSize(16, 16), images);
}

TImageList PageImages()
{
    static const QList<QIcon> images = [] {
        // Five positions are set here, so at least one of the six stays a null icon.
        QList<QIcon> list(6);
        list[MachinePage] = paintedIcon([](QPainter &p) { monitor(p, kScreen); });
        list[NetworksPage] = paintedIcon(network);
        list[SnapshotsPage] = paintedIcon(camera);
        list[DisksPage] = paintedIcon(drive);
        list[PerformancePage] = paintedIcon(barChart);
        return list;
    }();
    return TImageList(QSize(16, 16), images);
}

TImageList StartButtonImages()
{
    // Position 0 is the normal look and position 1 the hot one.
    static const QList<QIcon> images{paintedIcon([](QPainter &p) { startButton(p, false); }),
                                     paintedIcon([](QPainter &p) { startButton(p, true); })};
    return TImageList(QSize(32, 32), images);
}

QPixmap SplashPicture()
{
    // Here the coordinates are plain pixels with no scaling, so the numbers below depend on this
    // size. No transparent fill is needed because the gradient covers the whole area.
    QPixmap pm(320, 240);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(0x10, 0x1c, 0x2e));
    sky.setColorAt(1, QColor(0x0b, 0x3a, 0x4a));
    p.fillRect(pm.rect(), sky);

    // a faint grid, like a rack room floor
    p.setPen(QPen(QColor(255, 255, 255, 14), 1));
    for (int x = 0; x <= 320; x += 20)
        p.drawLine(x, 0, x, 240);
    for (int y = 0; y <= 240; y += 20)
        p.drawLine(0, y, 320, y);

    // three hosts joined by a network line, the middle one in front
    auto host = [&](QRectF r, qreal alpha) {
        // The gradient spans the host's own width, so hosts of different widths are shaded alike.
        // The alpha factor scales the opacity of each colour and makes the outer two look further
        // away.
        QLinearGradient g(r.left(), 0, r.right(), 0);
        g.setColorAt(0, QColor(0x3a, 0x4a, 0x5e, int(255 * alpha)));
        g.setColorAt(0.5, QColor(0x5b, 0x6f, 0x87, int(255 * alpha)));
        g.setColorAt(1, QColor(0x30, 0x3e, 0x50, int(255 * alpha)));
        p.setPen(QPen(QColor(0x1a, 0x24, 0x30, int(255 * alpha)), 1.2));
        p.setBrush(g);
        p.drawRoundedRect(r, 4, 4);
        const int bays = 6;
        for (int i = 0; i < bays; ++i) {
            // The bays share the height less 24 pixels for the margins. A host 92 high at top 40
            // gets steps of about 11.3, from 50 to about 106.7, and the last lamp still ends above
            // its bottom at 132.
            const qreal y = r.top() + 10 + i * (r.height() - 24) / bays;
            p.setPen(QPen(QColor(0x1a, 0x24, 0x30, int(200 * alpha)), 1));
            p.drawLine(QPointF(r.left() + 8, y), QPointF(r.right() - 8, y));
            p.setPen(Qt::NoPen);
            // The second and fifth lamps are light blue, the others green.
            p.setBrush(QColor(i % 3 == 1 ? 0x9f : 0x6c, i % 3 == 1 ? 0xd3 : 0xe8, i % 3 == 1 ? 0xff : 0x7a,
                              int(230 * alpha)));
            p.drawEllipse(QRectF(r.right() - 14, y + 3, 4, 4));
        }
    };
    p.setPen(QPen(QColor(0x5c, 0xd0, 0xe8, 120), 2));
    // Drawn before the hosts, so it is plain to see only in the gaps between them and shows
    // faintly through the translucent outer two.
    p.drawLine(QPointF(70, 118), QPointF(250, 118));
    host(QRectF(42, 40, 56, 92), 0.75);
    host(QRectF(222, 40, 56, 92), 0.75);
    // The middle host comes last and at full opacity, which puts it in front.
    host(QRectF(124, 22, 72, 118), 1.0);
    for (qreal x : {70.0, 160.0, 250.0}) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5c, 0xd0, 0xe8));
        p.drawEllipse(QPointF(x, 146), 3, 3);
    }
    p.setPen(QPen(QColor(0x5c, 0xd0, 0xe8, 120), 2));
    // Each stub starts at the bottom edge of its host, 132 for the outer ones and 140 for the
    // middle one, and ends at the dot on the line at 146. Moving a host means changing these
    // numbers too.
    p.drawLine(QPointF(70, 132), QPointF(70, 146));
    p.drawLine(QPointF(160, 140), QPointF(160, 146));
    p.drawLine(QPointF(250, 132), QPointF(250, 146));
    p.drawLine(QPointF(70, 146), QPointF(250, 146));

    // a band for the name and version labels
    QLinearGradient band(0, 160, 0, 240);
    // The band begins fully transparent, so no edge shows at 160; the stop at 0.35 lies at 188,
    // where the text area is already darkened.
    band.setColorAt(0, QColor(0, 0, 0, 0));
    band.setColorAt(0.35, QColor(0, 0, 0, 90));
    band.setColorAt(1, QColor(0, 0, 0, 130));
    p.fillRect(QRectF(0, 160, 320, 80), band);
    p.setPen(QPen(QColor(0x5c, 0xd0, 0xe8, 160), 1));
    // The rule is centred on 160, the middle of the picture.
    p.drawLine(QPointF(110, 206), QPointF(210, 206));
    p.end();
    return pm;
}

} // namespace ConsoleImages
