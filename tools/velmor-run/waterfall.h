// The run's dB spectra as a waterfall picture: one column per spectrum entry, from -rate/2 at
// the left edge to +rate/2 at the right edge with no margins, one row per spectrum, oldest at
// the top; the tuned band is marked by a bar along the top edge only.
#pragma once

#include <QString>

#include <vector>

class Waterfall
{
public:
    // Rows of bins entries each, entry i belonging to (i - bins/2) rate / bins Hz.
    Waterfall(int bins, double rate);

    int bins() const { return width; }
    int rows() const { return int(data.size() / size_t(width)); }
    // The column that shows frequency hz (offset from the centre): column c spans
    // [-rate/2 + c rate/bins, -rate/2 + (c + 1) rate/bins). Clamped to the picture.
    int column(double hz) const;

    // Appends one spectrum of bins dB values (control thread, not the streaming path).
    void addRow(const float* db, int count);
    // Marks [lowHz, highHz] along the top edge.
    void setTunedBand(double lowHz, double highHz);

    // Writes the picture as PNG through a temporary file; false with error set on failure
    // (also when no spectrum was added). A short run's rows are repeated rowHeight() times
    // each, so the picture is at least kMinHeight pixels high.
    bool write(const QString& path, QString* error) const;

    // Pixel rows per spectrum in the written picture.
    int rowHeight() const;

    // Height of the tuned-band bar, pixels.
    static constexpr int kMarkRows = 4;
    static constexpr int kMinHeight = 256;

private:
    int width;
    double sampleRate;
    double tunedLow = 0.0;
    double tunedHigh = 0.0;
    bool tuned = false;
    std::vector<float> data;
};
