/*
 * Pins down the text form of a recorded run and its playback. Replays are built in memory or
 * written out as strings, passed through the formatter and parser, and then compared field by
 * field or matched against the text of the refusal. Bodies written by hand need an end line whose
 * checksum matches before the parser will judge their other lines, so a helper appends one. The
 * tests of cut and altered text go the other way: they start from a well-formed replay and damage
 * it. Lookup by frame is tested both at random and through a forward cursor, and the last link,
 * from recorded state to live input, is tested on Input objects.
 */
#include <gtest/gtest.h>

#include "app/replay.h"

#include <algorithm>
#include <cstdio>

using namespace rv;

namespace {

// The body with the end line a recorder writes after it.
std::string sealed(const std::string& body) {
    // The end line is "end ", 16 hex digits and a newline, 21 characters, so 32 bytes hold it with
    // its terminating zero. The tests below count on those 21 characters when they split a replay
    // into body and end line.
    char buf[32];
    // The %016llx pads with zeros to a fixed width, so the line is equally long for a small
    // checksum. The cast gives the variadic call exactly the type that the format names.
    std::snprintf(buf, sizeof buf, "end %016llx\n", (unsigned long long)replayChecksum(body));
    return body + buf;
}

// A small replay that keeps the parser's rules: frames rise (0, 90, 120) and stay below the count
// of 600, and Up is listed before Left, as the reverse order is refused. Change one of these and
// the tests that start from a good text fail at their first check.
Replay sample() {
    Replay r;
    r.scene = "demo_countDown";
    r.seed = 3;
    r.frames = 600;
    r.changes.push_back({0, InputState{{Key::Up}, 0, {0, 0}}});
    r.changes.push_back({90, InputState{{Key::Up, Key::Left}, 0, {0, 0}}});
    r.changes.push_back({120, InputState{{}, 1, {10, 20}}});
    return r;
}

}  // namespace


// The replay makes the trip twice, first without held input and then with it. The field
// comparisons after that look at the second result, so they also show that a held line does not
// disturb the rest.
TEST(Replay, FormatThenParseGivesTheSameRun) {
    Replay r;
    r.scene = "demo_countDown";
    r.seed = 42;
    // 1/60 has no exact short decimal, so the exact comparison of dt below holds only if the text
    // carries enough digits to restore the same float.
    r.dt = 1.0f / 60.0f;
    r.frames = 300;
    r.changes.push_back({0, InputState{{Key::Up}, 0, {0, 0}}});
    r.changes.push_back({17, InputState{{Key::Up, Key::Left}, 1, {640.5f, 359.25f}}});
    r.changes.push_back({200, InputState{{}, 0, {1.0f / 3.0f, 7}}});
    // The touch zones' axes, set directly: values that are not short decimals must come back whole.
    r.changes.push_back({230, InputState{{}, 0, {0, 0}, {{"Horizontal", -0.123456791f}, {"Vertical", 1}}}});
    std::string err;
    auto back = parseReplay(formatReplay(r), &err);
    ASSERT_TRUE(back) << err;
    EXPECT_FALSE(back->held) << "nothing held unless the replay says so";
    r.held = InputState{{Key::Up, Key::Right}, 1, {903.5f, 390}};
    back = parseReplay(formatReplay(r), &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(back->held, r.held);
    EXPECT_EQ(back->scene, r.scene);
    EXPECT_EQ(back->seed, r.seed);
    EXPECT_EQ(back->dt, r.dt);
    EXPECT_EQ(back->frames, r.frames);
    // Stops the test on a mismatch, because the loop indexes back->changes by the size of
    // r.changes and would otherwise read past its end.
    ASSERT_EQ(back->changes.size(), r.changes.size());
    for (size_t i = 0; i < r.changes.size(); ++i) {
        EXPECT_EQ(back->changes[i].first, r.changes[i].first);
        EXPECT_EQ(back->changes[i].second, r.changes[i].second) << "change " << i;
    }
}

// The state holds from its change until the next one. With changes on 5 and 10, frame 0 has no
// input yet, 5 and 9 give Up, 10 already gives Down, and 1000 still does, as nothing replaces it.
TEST(Replay, StateInForceOnAFrameIsTheLastChangeAtOrBeforeIt) {
    Replay r;
    r.changes.push_back({5, InputState{{Key::Up}, 0, {}}});
    r.changes.push_back({10, InputState{{Key::Down}, 0, {}}});
    EXPECT_TRUE(r.at(0).keys.empty());
    EXPECT_EQ(r.at(5).keys, std::vector<Key>{Key::Up});
    EXPECT_EQ(r.at(9).keys, std::vector<Key>{Key::Up});
    EXPECT_EQ(r.at(10).keys, std::vector<Key>{Key::Down});
    EXPECT_EQ(r.at(1000).keys, std::vector<Key>{Key::Down});
}

// The cursor must agree with the lookup by frame number. The changes cover the awkward spacings:
// one on the very first frame, two on neighbouring frames (3 and 4), and a long gap up to 30.
TEST(Replay, PlayingForwardGivesTheStateInForceOnEveryFrame) {
    Replay r;
    r.frames = 40;
    r.changes.push_back({0, InputState{{Key::Up}, 0, {}}});
    r.changes.push_back({3, InputState{{Key::Left}, 1, {4, 5}}});
    r.changes.push_back({4, InputState{{}, 0, {}}});
    r.changes.push_back({30, InputState{{Key::Down, Key::Right}, 2, {1, 2}}});
    ReplayCursor cursor(r);
    for (int64_t f = 0; f < r.frames; ++f) EXPECT_EQ(cursor.at(f), r.at(f)) << "frame " << f;
    // Frames the run skips are passed over without losing the state they led to.
    ReplayCursor skipping(r);
    // From frame 2 to 35 the cursor passes the changes on 3, 4 and 30 in a single call and must
    // land on the last of them, whose buttons value is 2.
    EXPECT_EQ(skipping.at(2).keys, std::vector<Key>{Key::Up});
    EXPECT_EQ(skipping.at(35).buttons, 2);
    // A replay without changes gives empty input. The temporary Replay lives until the end of the
    // full expression, so it is still there when at() runs.
    EXPECT_TRUE(ReplayCursor(Replay{}).at(7).keys.empty());
}

TEST(Replay, MalformedFilesNameTheLine) {
    struct Case {
        const char* text;
        // A piece of the expected message: a line number where one line is at fault, or plain
        // words such as "no scene" where a required line is absent and there is no number to give.
        const char* line;
    } cases[] = {
        {"", "line 1"},
        {"rovantis-replay 3\n", "line 1"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=Nope buttons=0 pointer=0,0\n", "line 4"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 2 keys=- buttons=0 pointer=0,0\nf 2 keys=- buttons=0 pointer=0,0\n",
         "line 5"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=9 pointer=0,0\n", "line 4"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=nan,0\n", "line 4"},
        {"rovantis-replay 2\nscene a\ndt 0\nframes 3\n", "line 3"},
        {"rovantis-replay 2\nframes 3\n", "no scene"},
        // Runs that would never end, or play inputs that are never reached.
        {"rovantis-replay 2\nscene a\nframes 1000000000\n", "line 3: expected a frame count from 1 to 10000000"},
        {"rovantis-replay 2\nscene a\nframes 0\n", "line 3: expected a frame count"},
        {"rovantis-replay 2\nscene a\ndt 1e-30\n", "line 3: expected a frame length from 0.001 to 0.1 seconds"},
        {"rovantis-replay 2\nscene a\ndt 0.5\nframes 3\n", "line 3: expected a frame length"},
        {"rovantis-replay 2\nscene a\ndt 1e-30\nframes 3\n", "line 3"},
        {"rovantis-replay 2\nscene a\ndt 0.01\n", "no frames line"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 3 keys=- buttons=0 pointer=0,0\n", "line 4: expected a frame before the last"},
        // The count may come after the changes; the check still names the change.
        {"rovantis-replay 2\nscene a\nf 0 keys=- buttons=0 pointer=0,0\nf 9 keys=- buttons=0 pointer=0,0\nframes 5\n",
         "line 4: expected a frame before the last (the replay has 5 frames)"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=Left,Up buttons=0 pointer=0,0\n", "line 4: keys out of order"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=Up,Up buttons=0 pointer=0,0\n", "line 4: keys out of order"},
        {"rovantis-replay 2\nscene a\nframes 3\nheld keys=Up buttons=8 pointer=0,0\n", "line 4: expected buttons=0..7"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 axes=Vertical:1.5\n", "line 4: expected axes"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 axes=Vertical:nan\n", "line 4: expected axes"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 axes=\n", "line 4: expected axes"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 axes=Vertical:1,Horizontal:0\n",
         "line 4: axes out of order"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 axes=a/b:1\n", "line 4: expected an axis name"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 more\n", "line 4: unexpected \"more\""},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0 axes=V:1 x\n", "line 4: unexpected \"x\""},
        {"rovantis-replay 2\nscene a\nframes 3\nheld keys=Up buttons=0 pointer=0,0\nheld keys=- buttons=0 pointer=0,0\n",
         "line 5: a second held line"},
        {"rovantis-replay 2\nscene a\nframes 3\nf 0 keys=- buttons=0 pointer=0,0\nheld keys=Up buttons=0 pointer=0,0\n",
         "line 5: the held line comes before the frames"},
    };
    for (auto& c : cases) {
        // Fresh for each case, so a message left by an earlier case cannot satisfy the search
        // below.
        std::string err;
        // Sealed with a good end line, so the fault is the line's own.
        const std::string text = std::string(c.text).rfind("rovantis-replay 2\n", 0) == 0 ? sealed(c.text) : c.text;
        EXPECT_FALSE(parseReplay(text, &err)) << text;
        // Refusal alone would not show that the intended rule fired, since another rule might have
        // rejected the text first.
        EXPECT_NE(err.find(c.line), std::string::npos) << c.text << " -> " << err;
    }
}

// State set on one Input is captured and applied to another that has had no input. Right is never
// pressed and must stay up. Left is held together with the axis override, and the axis still reads
// exactly -0.3, so the override decides the value and survives the trip.
TEST(Replay, CaptureAndApplyRoundTripThroughInput) {
    Input a, b;
    a.setKey(Key::Left, true);
    a.setKey(Key::W, true);
    a.setButton(1, true);
    a.setPointerPosition({12, 34});
    a.setAxisOverride("Horizontal", -0.3f);
    applyInput(b, captureInput(a));
    EXPECT_EQ(b.getAxis("Horizontal"), -0.3f);
    EXPECT_TRUE(b.getKey(Key::Left));
    EXPECT_TRUE(b.getKey(Key::W));
    EXPECT_FALSE(b.getKey(Key::Right));
    EXPECT_TRUE(b.getMouseButton(1));
    EXPECT_EQ(b.mousePosition(), (Vec2{12, 34}));
}

// A file cut anywhere, at a line end or inside a line, or with any byte changed, is refused with the
// line where it stops; played on, it would hold its last input to the end.
TEST(Replay, ACutOrAlteredFileIsRefusedWithTheLineItStoppedAt) {
    const std::string good = formatReplay(sample());
    // The undamaged text must parse, or the refusals below would prove nothing. The null error
    // pointer shows that a caller may do without the message.
    ASSERT_TRUE(parseReplay(good, nullptr));
    EXPECT_EQ(good.rfind("end ", good.size() - 1), good.size() - 21);
    // The end line closes with a newline too, so the number of newlines is also the line number of
    // the end line.
    const long lines = std::count(good.begin(), good.end(), '\n');
    // The longest cut drops just the final newline, and even that is refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::string err;
        const std::string part = good.substr(0, cut);
        ASSERT_FALSE(parseReplay(part, &err)) << "cut at byte " << cut;
        // The header with its newline is 18 bytes. Shorter cuts need only be refused; the line and
        // the words "cut short" are checked from there on.
        if (cut < 18) continue;  // inside the header line
        const long stoppedAt = std::count(part.begin(), part.end(), '\n') + (part.back() == '\n' ? 0 : 1);
        EXPECT_NE(err.find("line " + std::to_string(stoppedAt) + ":"), std::string::npos) << cut << ": " << err;
        EXPECT_NE(err.find("cut short"), std::string::npos) << cut << ": " << err;
    }
    // Every byte of the body changed in turn (a digit, a key name, the scene).
    for (size_t at = 18; at + 21 < good.size(); ++at) {
        std::string altered = good;
        // The new byte differs from the old one in each branch, so every pass really alters the
        // text. A newline becomes a space, which joins two lines into one.
        altered[at] = altered[at] == '1' ? '2' : altered[at] == '\n' ? ' ' : '1';
        std::string err;
        ASSERT_FALSE(parseReplay(altered, &err)) << "byte " << at;
        // The fault is reported at the end line, not where the byte changed, because the checksum
        // is judged ahead of the lines' own contents. Where a newline was replaced the text has
        // one line fewer, so the end line moves up by one. A space in the altered text at this
        // position can only come from a newline, as an original space turns into '1'.
        EXPECT_NE(err.find("line " + std::to_string(lines - (altered[at] == ' ' && good[at] == '\n' ? 1 : 0)) + ":"),
                  std::string::npos)
            << at << ": " << err;
    }
    // Lines after the end line, or an older replay without one.
    std::string err;
    EXPECT_FALSE(parseReplay(good + "f 599 keys=- buttons=0 pointer=0,0\n", &err));
    EXPECT_NE(err.find("line " + std::to_string(lines + 1)), std::string::npos) << err;
    std::string v1 = good.substr(0, good.size() - 21);
    v1.replace(0, 17, "rovantis-replay 1");
    EXPECT_FALSE(parseReplay(v1, &err));
    EXPECT_NE(err.find("line 1: a replay of an older format"), std::string::npos) << err;
}

TEST(Replay, TheChecksumCoversHeaderLinesAddedLater) {
    // A header line a later build adds is part of what the end line guards.
    std::string good = formatReplay(sample());
    const size_t body = good.size() - 21;
    std::string more = good.substr(0, body);
    more.insert(more.find("seed "), "content 0123\n");
    std::string err;
    // The old end line is put behind the longer body. The message must speak of the checksum,
    // which shows that the added line was counted in and not merely skipped.
    EXPECT_FALSE(parseReplay(more + good.substr(body), &err));
    EXPECT_NE(err.find("checksum"), std::string::npos) << err;
}

// What was held as the scene started is in place before the first frame: no press of its own.
TEST(Replay, HeldInputIsInPlaceBeforeTheFirstFrameWithoutAPress) {
    Replay r = sample();
    // Buttons is a bit mask: 1 sets bit 0, which is mouse button 0 in the checks below.
    r.held = InputState{{Key::Up}, 1, {50, 60}};
    Input in;
    startReplayInput(in, r);
    EXPECT_TRUE(in.getKey(Key::Up));
    EXPECT_TRUE(in.getMouseButton(0));
    // Held and newly pressed are separate states. If the held input were applied as an ordinary
    // press, this would be true, and code that waits for a press would react to one that belongs
    // to the time before the run.
    EXPECT_FALSE(in.getKeyDown(Key::Up));
    EXPECT_FALSE(in.getMouseButtonDown(0));
    EXPECT_EQ(in.mousePosition(), (Vec2{50, 60}));
}
