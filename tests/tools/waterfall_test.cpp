// The waterfall's geometry: one column per spectrum entry from -rate/2 to +rate/2 with no
// margins, one row per spectrum, a tone in the column its offset gives, and the tuned band
// marked along the top edge only.
#include "testband.h"
#include "waterfall.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using cd = Zelvaro::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// One spectrum as the engine lays it out: entry i belongs to (i - N/2) rate / N, in dB, from
// a plain DFT of x (N samples, Hann window).
std::vector<float> dbSpectrum(const std::vector<cd>& x)
{
    const int n = int(x.size());
    std::vector<float> db(n);
    for (int i = 0; i < n; ++i) {
        const int k = i - n / 2;
        double re = 0.0, im = 0.0;
        for (int t = 0; t < n; ++t) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * t / n);
            const double p = -2.0 * kPi * double(k) * double(t) / n;
            re += w * (x[t].re * std::cos(p) - x[t].im * std::sin(p));
            im += w * (x[t].re * std::sin(p) + x[t].im * std::cos(p));
        }
        db[i] = float(20.0 * std::log10(std::hypot(re, im) / n + 1e-7));
    }
    return db;
}

int brightness(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c);
}

bool isMark(QRgb c)
{
    return c == qRgb(255, 40, 40);
}

} // namespace

TEST(Waterfall, ColumnsSpanTheBandEdgeToEdge)
{
    const Waterfall w(1024, 192000.0);
    EXPECT_EQ(w.column(-96000.0), 0);
    EXPECT_EQ(w.column(-96000.0 + 187.5 - 1e-6), 0);
    EXPECT_EQ(w.column(-96000.0 + 187.5), 1);
    EXPECT_EQ(w.column(0.0), 512);
    EXPECT_EQ(w.column(96000.0 - 1e-6), 1023);
    EXPECT_EQ(w.column(-200000.0), 0);
    EXPECT_EQ(w.column(200000.0), 1023);
}

TEST(Waterfall, TonesAndStationsLandInTheirColumns)
{
    const int n = 256;
    const double rate = 192000.0;
    // Row 0 to 5: a tone on bin k moving right; then three rows of the test band.
    Waterfall w(n, rate);
    std::vector<double> tones;
    for (int row = 0; row < 6; ++row) {
        const int k = -100 + 37 * row;
        const double f = k * rate / n;
        tones.push_back(f);
        std::vector<cd> x(n);
        for (int t = 0; t < n; ++t)
            x[t] = cd(0.1 * std::cos(2 * kPi * f * t / rate), 0.1 * std::sin(2 * kPi * f * t / rate));
        const std::vector<float> db = dbSpectrum(x);
        w.addRow(db.data(), n);
    }
    TestBand band(rate);
    for (int row = 0; row < 3; ++row) {
        std::vector<cd> x(n);
        band.generate(x.data(), n);
        const std::vector<float> db = dbSpectrum(x);
        w.addRow(db.data(), n);
    }
    const std::vector<float> wrongLength(n - 1, 0.0f);
    w.addRow(wrongLength.data(), n - 1); // not a row of this picture: ignored
    EXPECT_EQ(w.rows(), 9);

    QTemporaryDir dir;
    const QString path = dir.filePath("fall.png");
    QString error;
    ASSERT_TRUE(w.write(path, &error)) << error.toStdString();
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), n);
    // Nine spectra, each drawn as rowHeight() rows to make a picture of at least 256 rows.
    const int h = w.rowHeight();
    EXPECT_EQ(h, 29);
    EXPECT_EQ(image.height(), 9 * h);

    for (int y = Waterfall::kMarkRows; y < 6 * h; ++y) {
        const int row = y / h;
        int best = 0;
        for (int x = 1; x < n; ++x)
            if (brightness(image.pixel(x, y)) > brightness(image.pixel(best, y)))
                best = x;
        ASSERT_EQ(best, w.column(tones[row])) << y;
        ASSERT_EQ(best, int(std::lround(tones[row] * n / rate)) + n / 2) << y;
    }
    for (int y = 6 * h; y < 9 * h; y += 7)
        for (const TestStation& s : band.stations()) {
            const int c = w.column(s.offset);
            const int peak = std::max({brightness(image.pixel(c - 1, y)),
                                       brightness(image.pixel(c, y)),
                                       brightness(image.pixel(c + 1, y))});
            // Well above the picture 10 kHz either side of the station.
            EXPECT_GT(peak, brightness(image.pixel(w.column(s.offset - 10000), y)) + 100);
            EXPECT_GT(peak, brightness(image.pixel(w.column(s.offset + 10000), y)) + 100);
        }
}

TEST(Waterfall, TunedBandIsMarkedAlongTheTopEdgeOnly)
{
    const int n = 512;
    Waterfall w(n, 192000.0);
    std::vector<float> flat(n, -100.0f);
    flat[10] = -20.0f;
    for (int row = 0; row < 300; ++row) // tall enough to be drawn one row per spectrum
        w.addRow(flat.data(), n);
    w.setTunedBand(-60000.0 + 5000.0, -60000.0 - 5000.0); // either order
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(w.write(dir.filePath("m.png"), &error));
    QImage image(dir.filePath("m.png"));
    ASSERT_EQ(w.rowHeight(), 1);
    ASSERT_EQ(image.height(), 300);
    const int first = w.column(-65000.0);
    const int last = w.column(-55000.0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_EQ(isMark(image.pixel(x, y)),
                      y < Waterfall::kMarkRows && x >= first && x <= last)
                << x << "," << y;
}

TEST(Waterfall, NoSpectraNoFile)
{
    Waterfall w(64, 48000.0);
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(w.write(dir.filePath("empty.png"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
