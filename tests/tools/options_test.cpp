// The command line: every option in both spellings, negative values, the defaults that follow
// the input, and one clear line for each mistake.
#include "options.h"
#include "testband.h"

#include <gtest/gtest.h>

TEST(Options, EveryOptionInBothSpellings)
{
    // Values such as -20000 and -5000,5000 begin with a minus sign and must still be taken as
    // values, not as options.
    const QStringList split = {"--mode", "usb", "--frequency", "-20000", "--filter", "-5000,5000",
                               "--seconds", "2.5", "--volume", "-10", "--agc", "fast", "--notch",
                               "--input", "in.wav", "--output", "a.wav", "--waterfall", "w.png",
                               "--realtime", "--plugin", "lib.so"};
    QStringList joined;
    for (int i = 0; i < split.size(); ++i) {
        // These two are switches without a value, so they stay as they are in both lists.
        if (split[i] == "--notch" || split[i] == "--realtime") {
            joined << split[i];
        } else {
            // An option and its value become one argument, --frequency and -20000 giving
            // --frequency=-20000; the extra step of i then skips the value already used.
            joined << split[i] + "=" + split[i + 1];
            ++i;
        }
    }
    for (const QStringList& args : {split, joined}) {
        RunOptions o;
        QString error;
        ASSERT_TRUE(parseOptions(args, &o, &error)) << error.toStdString();
        // The lower-case usb is accepted and stored as USB. Its number is its place, counted from
        // 0, in AM, SAM, DSB, LSB, USB.
        EXPECT_EQ(o.mode, 4);
        EXPECT_EQ(o.modeName, "USB");
        EXPECT_TRUE(o.frequencySet);
        EXPECT_EQ(o.frequency, -20000.0);
        EXPECT_TRUE(o.filterSet);
        EXPECT_EQ(o.filterLow, -5000.0);
        EXPECT_EQ(o.filterHigh, 5000.0);
        EXPECT_EQ(o.seconds, 2.5);
        EXPECT_EQ(o.volume, -10.0);
        // AGC modes count from off = 0, so fast is 3.
        EXPECT_EQ(o.agc, 3);
        EXPECT_TRUE(o.notch);
        EXPECT_EQ(o.input, "in.wav");
        EXPECT_EQ(o.output, "a.wav");
        EXPECT_EQ(o.waterfall, "w.png");
        EXPECT_TRUE(o.realtime);
        EXPECT_EQ(o.plugin, "lib.so");
    }
}

TEST(Options, DefaultsDemodulateTheBandsAmStation)
{
    RunOptions o;
    QString error;
    ASSERT_TRUE(parseOptions({}, &o, &error));
    TestBand band(o.rate);
    // Parsing comes first and resolving second: the station's frequency can be filled in only once
    // the rate and the band are known.
    ASSERT_TRUE(resolveOptions(&o, o.rate, &band, &error));
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.frequency, TestBand::kAmOffset);
    EXPECT_EQ(o.output, "velmor-run.wav");
    EXPECT_EQ(o.agc, 1);
    EXPECT_FALSE(o.realtime);
}

TEST(Options, EachModeTunesItsStationWithItsUsualFilter)
{
    struct Case { const char* mode; double rate; double frequency, low, high; };
    const Case cases[] = {
        {"AM", 192000, TestBand::kAmOffset, -5000, 5000},
        {"SAM", 192000, TestBand::kAmOffset, -5000, 5000},
        {"DSB", 192000, TestBand::kAmOffset, -5000, 5000},
        {"LSB", 192000, TestBand::kSsbOffset, -3000, -100},
        {"USB", 192000, TestBand::kSsbOffset, 100, 3000},
        {"CW", 192000, TestBand::kCwOffset, -250, 250},
        {"NFM", 192000, TestBand::kNfmOffset, -6000, 6000},
        {"WFM", 192000, 0, -5000, 5000}, // no station at this rate: the centre
        {"WFM", 1000000, TestBand::kWfmOffset, -5000, 5000},
    };
    for (const Case& c : cases) {
        RunOptions o;
        QString error;
        // QString::number writes 1000000 as 1e+06 with its default six digits, so --rate has to
        // accept the exponent form too.
        ASSERT_TRUE(parseOptions({"--mode", c.mode, "--rate", QString::number(c.rate)}, &o, &error));
        // The band is built at the parsed rate, which decides whether a WFM station exists: at
        // 192000 there is none and the frequency falls back to 0.
        TestBand band(o.rate);
        ASSERT_TRUE(resolveOptions(&o, o.rate, &band, &error)) << error.toStdString();
        EXPECT_EQ(o.frequency, c.frequency) << c.mode;
        EXPECT_EQ(o.filterLow, c.low) << c.mode;
        EXPECT_EQ(o.filterHigh, c.high) << c.mode;
    }
    // A file has no stations to look up: the centre, and given values stay.
    RunOptions o;
    QString error;
    ASSERT_TRUE(parseOptions({"--mode", "CW", "--filter", "-400,400"}, &o, &error));
    // Without a band, resolving has only the rate to go by: the unset frequency becomes 0 and the
    // given filter is kept.
    ASSERT_TRUE(resolveOptions(&o, 48000, nullptr, &error));
    EXPECT_EQ(o.frequency, 0.0);
    EXPECT_EQ(o.filterLow, -400.0);
    double low = 0, high = 0;
    // With the frequency at 0 the tuned band equals the filter edges.
    tunedBand(o, &low, &high);
    EXPECT_EQ(low, -400.0);
    EXPECT_EQ(high, 400.0);
}

TEST(Options, MistakesGiveOneClearLine)
{
    struct Case { QStringList args; const char* message; };
    // Several rows sit on a limit: equal filter edges are refused as well as reversed ones, and 0
    // seconds is already too short. The nan row matters because every ordered comparison with NaN
    // is false, so a range check can miss it.
    const Case cases[] = {
        {{"--mode", "FM"}, "unknown mode \"FM\" (AM, SAM, DSB, LSB, USB, CW, NFM, WFM)"},
        {{"--agc", "turbo"}, "unknown AGC mode \"turbo\" (off, slow, medium, fast, fastest or 0..4)"},
        {{"--frequency", "ten"}, "option --frequency needs a number, not \"ten\""},
        {{"--frequency"}, "option --frequency needs a value"},
        {{"--filter", "-5000"}, "option --filter needs LOW,HIGH in Hz, not \"-5000\""},
        {{"--filter=3000,3000"}, "filter low edge 3000 Hz must lie below its high edge 3000 Hz"},
        {{"--filter", "-30000,3000"}, "filter edges must lie within -24000 .. 24000 Hz (the audio band)"},
        {{"--seconds", "0"}, "--seconds must be above 0 and at most 86400"},
        {{"--seconds", "nan"}, "option --seconds needs a number, not \"nan\""},
        {{"--rate", "44100"}, "--rate must be a whole number of Hz from 48000 to 10000000"},
        {{"--rate", "192000.5"}, "--rate must be a whole number of Hz from 48000 to 10000000"},
        {{"--input", "a.wav", "--rate", "96000"},
         "--rate applies to the built-in band; a file's rate comes from its header"},
        {{"--output="}, "option --output needs a file name"},
        {{"--notch=1"}, "option --notch takes no value"},
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"input.wav"}, "unexpected argument \"input.wav\" (see --help)"},
    };
    for (const Case& c : cases) {
        // Fresh options and a fresh error text for each case, so nothing carries over from the one
        // before.
        RunOptions o;
        QString error;
        EXPECT_FALSE(parseOptions(c.args, &o, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
    RunOptions o;
    QString error;
    // Parsing accepts 48000 because the check against the band belongs to resolveOptions, which is
    // given the actual rate.
    ASSERT_TRUE(parseOptions({"--frequency", "48000"}, &o, &error));
    // Half of 96000 is 48000, and the edge does not belong to the band. At 96002 the edge moves to
    // 48001, so the same options resolve below.
    EXPECT_FALSE(resolveOptions(&o, 96000, nullptr, &error));
    EXPECT_EQ(error, "frequency 48000 Hz is outside the band (-48000 .. 48000 Hz around the centre)");
    ASSERT_TRUE(resolveOptions(&o, 96002, nullptr, &error));
}
