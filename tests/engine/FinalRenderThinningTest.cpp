/*
 * Checks which source frames a final cine movie keeps, and in what order, on a device class
 * detected from the "machine" setting. For each case it builds the expected frame indexes by hand.
 * It then renders a small indexed clip through CineGenerator::generateFinalMovieOperation and
 * compares the expected indexes with those decoded from the written movie.
 */
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "tests/engine/StageFixtures.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ScopedSetting.h"

#include <gtest/gtest.h>

namespace {

using FinalRenderThinningTest = AppTest;

}

// On a device of an ordinary class only forwards-then-backwards clips of more than 120 frames lose every fourth
// frame; shorter ones, and other loop types, keep them all.
TEST_F(FinalRenderThinningTest, OnlyLongForwardsThenBackwardsClipsLeaveOutEveryFourthFrame)
{
    MivoRecacheTempPath();
    ScopedSetting machine("machine", QStringLiteral("iPhone5,2"));
    MivoDetectDeviceClass();
    ASSERT_FALSE(MivoIsSlowDevice());
    // These asserts pin the device class the expected lists rely on; with another class the lists
    // below would not hold.
    ASSERT_EQ(MivoGetMaxCineFrames(), 150);

    struct Case { const char* name; int frames; int loopType; bool thinned; };
    const Case cases[] = {
        {"121 frames forwards then backwards", 121, 1, true},
        {"120 frames forwards then backwards", 120, 1, false},
        {"121 frames backwards", 121, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> kept;
        for (int i = 0; i < c.frames; ++i) {
            // Frame 0 is always kept. With 121 frames the multiples of 4 from 4 to 120 go, 30 of
            // them, leaving 91.
            if (!c.thinned || i == 0 || i % 4 != 0)
                kept.push_back(i);
        }
        const std::vector<int> backwards(kept.rbegin(), kept.rend());
        std::vector<int> expected;
        if (c.loopType == 1) {
            // Forwards, the turning frame held once more, then back.
            expected = kept;
            expected.push_back(kept.back());
            expected.insert(expected.end(), backwards.begin(), backwards.end());
        } else {
            // Other loop types start with the last kept frame and then play backwards from it, so
            // that frame appears twice in a row.
            expected.push_back(kept.back());
            expected.insert(expected.end(), backwards.begin(), backwards.end());
        }

        MovieOperationData data = stageData(indexedClip(QSize(64, 48), c.frames, 50, false), QSize(64, 48));
        data.loopType = c.loopType;
        const auto operation = stageOperation(data);
        CineGenerator::generateFinalMovieOperation(*operation);
        const std::optional<StageOutput> output = operation->takeOutput();
        ASSERT_TRUE(output && !output->moviePath.isEmpty());
        EXPECT_EQ(decodeMovie(output->moviePath).indexes(), expected);
    }
    // Clears the detected device class so later tests do not inherit it.
    MivoResetGlobalsForTesting();
}
