#pragma once
// The load charts of the summary and server pages: black background, green axes and grid,
// both axes fixed from 0 to 100, no legend or title, smoothed line series.
#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>

class QSplineSeries;

class TLoadChart : public QChartView {
    Q_OBJECT
public:
    // One series per colour, in order.
    TLoadChart(const QString &name, const QList<QColor> &seriesColours, QWidget *parent = nullptr);

    int SeriesCount() const { return int(m_series.size()); }
    QSplineSeries *Series(int index) const { return m_series.value(index); }
    // Replaces a series' values; the first value is plotted at x = 0.
    void SetValues(int series, const QList<qreal> &values);
    void Clear();
    QList<qreal> Values(int series) const;

    static QColor ProcessorColour() { return QColor(0x80, 0xFF, 0x00); }
    static QColor MemoryColour() { return QColor(Qt::yellow); }

private:
    QList<QSplineSeries *> m_series;
};

namespace LoadValues {
// A machine's processor-load scale: the host's logical processors over the machine's
// processors, rounded to the nearest whole number with halves going to the even one; 1 when
// the division has no finite result.
int ProcessorFactor(int hostLogicalProcessors, int machineProcessors);
// Texts as integers, from the last to the first (0 for a text that is not a number), each
// times factor.
QList<qreal> LastToFirst(const QStringList &texts, int factor = 1);
// The last count values (all of them when there are fewer), in their order.
QList<qreal> Newest(const QList<qreal> &values, int count);
} // namespace LoadValues
