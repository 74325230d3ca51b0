/*
 * Collects spectra row by row in one flat array and turns them into a PNG. The colour scale is
 * worked out only at write time, from all the rows together, so a colour means the same level
 * throughout the picture. The tuned band is kept in Hz and painted over the finished rows.
 */
#include "waterfall.h"

#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Dark blue through cyan and yellow to white: a level v in [0, 1].
QRgb heat(double v)
{
    // With this argument order a NaN level fails the comparison and becomes 0.
    v = std::min(1.0, std::max(0.0, v));
    struct Stop { double at, r, g, b; };
    static const Stop stops[] = {{0.00, 0, 0, 16},     {0.25, 0, 40, 160}, {0.50, 0, 200, 220},
                                 {0.75, 250, 230, 40}, {1.00, 255, 255, 255}};
    for (int i = 1; i < 5; ++i) {
        if (v <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            // For v = 0.375 the stops are 0.25 and 0.50, so t = 0.5 and the colour is (0, 120,
            // 190).
            const double t = (v - a.at) / (b.at - a.at);
            return qRgb(int(a.r + t * (b.r - a.r)), int(a.g + t * (b.g - a.g)),
                        int(a.b + t * (b.b - a.b)));
        }
    }
    return qRgb(255, 255, 255);
}

} // namespace

Waterfall::Waterfall(int bins, double rate) : width(std::max(1, bins)), sampleRate(rate) {}

int Waterfall::column(double hz) const
{
    // With 1024 bins at 192000 Hz, 60000 Hz gives column 832; the upper edge, 96000 Hz, gives 1024
    // and is clamped to 1023.
    const double c = std::floor((hz + sampleRate / 2.0) * double(width) / sampleRate);
    return int(std::min(double(width - 1), std::max(0.0, c)));
}

void Waterfall::addRow(const float* db, int count)
{
    // A row of another length would shift all later rows, since rows are found by multiples of
    // width.
    if (!db || count != width)
        return;
    data.insert(data.end(), db, db + count);
}

void Waterfall::setTunedBand(double lowHz, double highHz)
{
    tunedLow = std::min(lowHz, highHz);
    tunedHigh = std::max(lowHz, highHz);
    tuned = true;
}

int Waterfall::rowHeight() const
{
    const int height = rows();
    // Rounds up: 100 rows give 3 pixels each, 300 in all, where rounding down would give only 200.
    return height == 0 ? 1 : std::max(1, (kMinHeight + height - 1) / height);
}

bool Waterfall::write(const QString& path, QString* error) const
{
    const int height = rows();
    if (height == 0) {
        *error = "no spectrum to draw into \"" + path + "\"";
        return false;
    }
    // Colour scale: from a little below the median (the noise floor) to the strongest entry.
    std::vector<float> sorted(data);
    // Works on the copy because nth_element reorders its input, and data must stay in time order.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double floorDb = sorted[sorted.size() / 2] - 6.0;
    const double topDb = *std::max_element(data.begin(), data.end());
    const double span = std::max(1.0, topDb - floorDb);

    const int repeat = rowHeight();
    QImage image(width, height * repeat, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float* row = data.data() + size_t(y / repeat) * size_t(width);
        for (int x = 0; x < width; ++x)
            line[x] = heat((row[x] - floorDb) / span);
    }
    if (tuned) {
        const int first = column(tunedLow);
        const int last = column(tunedHigh);
        for (int y = 0; y < std::min(kMarkRows, image.height()); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = first; x <= last; ++x)
                line[x] = qRgb(255, 40, 40);
        }
    }
    QSaveFile file(path);
    // The target is replaced only by commit, so a failed encode leaves an existing picture intact.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = "cannot write \"" + path + "\": " + file.errorString();
        return false;
    }
    return true;
}
