/*
 * Draws load curves on fixed 0 to 100 axes and prepares the numbers for them. The constructor
 * makes both axes and one empty series per colour, and afterwards the methods reach those series
 * by index. The plotted points are held in the Qt series alone, so Values reads back exactly what
 * SetValues put there. The LoadValues functions keep no state: they parse and reverse texts, cut a
 * list down to its end and work out a whole-number scale.
 */
#include "console/widgets/LoadChart.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QPen>
#include <QSplineSeries>
#include <QValueAxis>

#include <cmath>

// The view starts with the chart it keeps: a chart set later would leave the view's first
// one to its caller.
TLoadChart::TLoadChart(const QString &name, const QList<QColor> &seriesColours, QWidget *parent)
    : QChartView(new QChart(), parent)
{
    setObjectName(name);
    setRenderHint(QPainter::Antialiasing);
    const QColor green(0x00, 0x80, 0x00);

    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setTitle(QString());
    chart->setBackgroundBrush(Qt::black);
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundBrush(Qt::black);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);

    auto *axisX = new QValueAxis();
    auto *axisY = new QValueAxis();
    for (QValueAxis *axis : {axisX, axisY}) {
        axis->setRange(0, 100);
        // Eleven ticks over 0 to 100 put a grid line at every 10.
        axis->setTickCount(11);
        axis->setLabelFormat(QStringLiteral("%d"));
        axis->setLinePenColor(green);
        axis->setGridLineColor(green);
        axis->setMinorGridLineVisible(false);
        axis->setLabelsColor(QColor(0x00, 0xc0, 0x00));
        QFont f = axis->labelsFont();
        f.setPointSizeF(7);
        axis->setLabelsFont(f);
    }
    axisX->setLabelsVisible(false);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    for (const QColor &colour : seriesColours) {
        auto *series = new QSplineSeries();
        QPen pen(colour);
        pen.setWidthF(1.5);
        series->setPen(pen);
        chart->addSeries(series);
        // attachAxis works only when the series and the axis already belong to the chart, so
        // addAxis and addSeries have to come first.
        series->attachAxis(axisX);
        series->attachAxis(axisY);
        m_series << series;
    }
    setBackgroundBrush(Qt::black);
    setFrameShape(QFrame::NoFrame);
}

void TLoadChart::SetValues(int series, const QList<qreal> &values)
{
    // Series gives null for an index outside the list, so values for an unknown series are
    // dropped.
    QSplineSeries *s = Series(series);
    if (!s)
        return;
    QList<QPointF> points;
    points.reserve(values.size());
    for (int i = 0; i < values.size(); ++i)
        points << QPointF(i, values[i]);
    // Equal points are not set again, which spares the chart a needless redraw.
    if (points != s->points())
        s->replace(points);
}

void TLoadChart::Clear()
{
    for (QSplineSeries *s : std::as_const(m_series))
        s->clear();
}

QList<qreal> TLoadChart::Values(int series) const
{
    QList<qreal> out;
    if (const QSplineSeries *s = Series(series))
        for (const QPointF &p : s->points())
            out << p.y();
    return out;
}

namespace LoadValues {

int ProcessorFactor(int hostLogicalProcessors, int machineProcessors)
{
    if (machineProcessors == 0)
        return 1;
    // Divided as doubles, because an integer division would lose the fraction before the rounding:
    // 10 over 4 is 2.5 and gives 2, 14 over 4 is 3.5 and gives 4.
    const double q = double(hostLogicalProcessors) / double(machineProcessors);
    if (!std::isfinite(q))
        return 1;
    // Halves go to the even neighbour, as in the default rounding mode.
    return int(std::nearbyint(q));
}

QList<qreal> LastToFirst(const QStringList &texts, int factor)
{
    QList<qreal> out;
    out.reserve(texts.size());
    // With factor 2 the texts "10", "x", "30" become 60, 0, 20.
    for (auto it = texts.crbegin(); it != texts.crend(); ++it) {
        bool ok = false;
        const int v = it->trimmed().toInt(&ok);
        out << qreal(ok ? v : 0) * factor;
    }
    return out;
}

QList<qreal> Newest(const QList<qreal> &values, int count)
{
    // Five values with count 3 are cut from index 2 on; a negative count is taken as 0 and gives
    // an empty list.
    return values.size() <= count ? values : values.mid(values.size() - std::max(count, 0));
}

} // namespace LoadValues
