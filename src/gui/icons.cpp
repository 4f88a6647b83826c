// The button pictures, drawn in code; the window icon, from its picture file.
#include "gui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

namespace druvin::gui::icons {

namespace {

template <typename Draw> QIcon paint(int size, Draw draw, std::initializer_list<int> pixelSizes = {})
{
    QIcon icon;
    auto render = [&](int pixels, qreal ratio) {
        QPixmap pixmap(pixels, pixels);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(qreal(pixels) / size, qreal(pixels) / size);
            draw(p);
        }
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    };
    render(size, 1);
    render(size * 2, 2);
    for (int pixels : pixelSizes)
        render(pixels, 1);
    return icon;
}

QPen pen(const QColor &color, qreal width = 1)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void arrowHead(QPainter &p, QPointF tip, QPointF dir, qreal length, qreal half, const QColor &color)
{
    const QPointF side(-dir.y(), dir.x());
    const QPointF base = tip - dir * length;
    QPolygonF head;
    head << tip << base + side * half << base - side * half;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(head);
}

} // namespace

QIcon window()
{
    // Drawn once, as the file the desktop shows too.
    QSvgRenderer svg(QStringLiteral(":/icons/druvin.svg"));
    const QSizeF size = svg.viewBoxF().size();
    return paint(qRound(size.width()), [&](QPainter &p) { svg.render(&p, QRectF(QPointF(0, 0), size)); },
                 {16, 24, 48, 64});
}

QIcon download()
{
    return paint(20, [](QPainter &p) {
        // instrument
        p.setPen(pen(QColor(0x2B, 0x34, 0x40)));
        p.setBrush(QColor(0x5A, 0x6B, 0x7D));
        p.drawRoundedRect(QRectF(9.5, 0.5, 9.5, 8.5), 1, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9B, 0xE2, 0x9B));
        p.drawRect(QRectF(11, 2, 6.5, 3));
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        p.drawEllipse(QPointF(16.5, 7), 0.9, 0.9);
        // sheet of paper with a folded corner
        QPolygonF sheet;
        sheet << QPointF(1.5, 8.5) << QPointF(6.5, 8.5) << QPointF(9.5, 11.5) << QPointF(9.5, 19.5)
              << QPointF(1.5, 19.5);
        p.setPen(pen(QColor(0x50, 0x50, 0x50)));
        p.setBrush(Qt::white);
        p.drawPolygon(sheet);
        p.drawPolyline(QPolygonF() << QPointF(6.5, 8.5) << QPointF(6.5, 11.5) << QPointF(9.5, 11.5));
        p.setPen(pen(QColor(0x90, 0x90, 0x90)));
        for (qreal y : {13.5, 15.5, 17.5})
            p.drawLine(QPointF(3, y), QPointF(8, y));
        // bent arrow from the instrument to the sheet
        p.setPen(pen(QColor(0x1F, 0x5F, 0xBF), 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF() << QPointF(14.5, 9.5) << QPointF(14.5, 15) << QPointF(12.5, 15));
        arrowHead(p, QPointF(10, 15), QPointF(-1, 0), 3.5, 2.8, QColor(0x1F, 0x5F, 0xBF));
    });
}

QIcon scissors()
{
    return paint(16, [](QPainter &p) {
        // blades
        const QColor steel(0x60, 0x66, 0x70);
        p.setPen(pen(steel, 1.7));
        p.drawLine(QPointF(5.8, 9.6), QPointF(11.5, 1));
        p.drawLine(QPointF(10.2, 9.6), QPointF(4.5, 1));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(8, 6.2), 0.9, 0.9);
        // handles
        p.setPen(pen(QColor(0xC0, 0x39, 0x2B), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.3, 12.3), 2.5, 2.5);
        p.drawEllipse(QPointF(11.7, 12.3), 2.5, 2.5);
    });
}

QIcon cross()
{
    return paint(16, [](QPainter &p) {
        p.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
}

QIcon diskette()
{
    return paint(16, [](QPainter &p) {
        const QColor dark(0x1B, 0x2F, 0x55);
        QPolygonF body;
        body << QPointF(1.5, 1.5) << QPointF(12.5, 1.5) << QPointF(14.5, 3.5) << QPointF(14.5, 14.5)
             << QPointF(1.5, 14.5);
        p.setPen(pen(dark));
        p.setBrush(QColor(0x2F, 0x55, 0x97));
        p.drawPolygon(body);
        // shutter
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0xD4, 0xD9));
        p.drawRect(QRectF(4.5, 2, 7, 4.5));
        p.setBrush(dark);
        p.drawRect(QRectF(9, 2.8, 1.5, 3));
        // label
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 8.5, 9, 5.5));
        p.setPen(pen(QColor(0x90, 0x90, 0x90), 0.8));
        p.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
        p.drawLine(QPointF(5, 12.3), QPointF(11, 12.3));
    });
}

QIcon openFolder()
{
    return paint(16, [](QPainter &p) {
        const QColor edge(0x9A, 0x6B, 0x14);
        QPolygonF back;
        back << QPointF(0.5, 7.5) << QPointF(4.5, 7.5) << QPointF(5.5, 8.5) << QPointF(12.5, 8.5) << QPointF(12.5, 15.5)
             << QPointF(0.5, 15.5);
        p.setPen(pen(edge));
        p.setBrush(QColor(0xE0, 0xA8, 0x3A));
        p.drawPolygon(back);
        QPolygonF front;
        front << QPointF(3, 10.5) << QPointF(15.5, 10.5) << QPointF(12.5, 15.5) << QPointF(0.5, 15.5);
        p.setBrush(QColor(0xF6, 0xD2, 0x7A));
        p.drawPolygon(front);
        // arrow rising out of the folder
        const QColor green(0x2E, 0x8B, 0x3A);
        p.setPen(pen(green, 2));
        p.drawLine(QPointF(9, 9), QPointF(9, 4));
        arrowHead(p, QPointF(9, 0.3), QPointF(0, -1), 4, 3.2, green);
    });
}

QIcon sheet()
{
    return paint(16, [](QPainter &p) {
        p.setPen(pen(QColor(0x5F, 0x6B, 0x5F)));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 0.5, 13, 15));
        p.setPen(pen(QColor(0xA8, 0xC8, 0xA8), 0.8));
        for (qreal y : {4.5, 8.0, 11.5})
            p.drawLine(QPointF(2, y), QPointF(14, y));
        for (qreal x : {6.0, 10.5})
            p.drawLine(QPointF(x, 1), QPointF(x, 15));
        p.setPen(QPen(QColor(0x1D, 0x7A, 0x3A), 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(4, 3), QPointF(12, 13));
        p.drawLine(QPointF(12, 3), QPointF(4, 13));
    });
}

QIcon trafficLight()
{
    return paint(24, [](QPainter &p) {
        // visors
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x44, 0x44, 0x44));
        for (qreal y : {2.0, 9.5, 17.0}) {
            QPolygonF visor;
            visor << QPointF(6, y) << QPointF(3.5, y + 1) << QPointF(6, y + 4);
            p.drawPolygon(visor);
            QPolygonF right;
            right << QPointF(18, y) << QPointF(20.5, y + 1) << QPointF(18, y + 4);
            p.drawPolygon(right);
        }
        p.setPen(pen(Qt::black));
        p.setBrush(QColor(0x2B, 0x2B, 0x2B));
        p.drawRoundedRect(QRectF(6.5, 0.5, 11, 23), 3, 3);
        const QColor lamps[] = {QColor(0xE5, 0x39, 0x35), QColor(0xFD, 0xD8, 0x35), QColor(0x43, 0xA0, 0x47)};
        const qreal ys[] = {4.5, 12, 19.5};
        for (int i = 0; i < 3; ++i) {
            p.setPen(pen(lamps[i].darker(160), 0.8));
            p.setBrush(lamps[i]);
            p.drawEllipse(QPointF(12, ys[i]), 3.1, 3.1);
        }
    });
}

} // namespace druvin::gui::icons
