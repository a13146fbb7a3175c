#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "tests/engine/StageFixtures.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using media::MediaTime;
using Strokes = std::vector<std::shared_ptr<MivoCGPath>>;

namespace {

// Stand-in stage bodies: each writes a small file naming the stage and the file it read, so that tests can follow
// the chain without decoding. A stage can be made to fail, or to hold until it is cancelled.
class FakeStages {
public:
    struct Run {
        std::string stage;
        QString source;
    };

    // With `together`, mask effects and the final render run as one pass, as the real stages do.
    CineGenerator::StageBodies bodies(bool together = false)
    {
        return {body("enhance"), body("trim"), body("stabilise"), body("effects"), body("final"), body("final"),
                together ? body("effects+final") : MovieOperation::Selector()};
    }

    std::vector<Run> runs() const
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    std::vector<std::string> stages() const
    {
        std::vector<std::string> names;
        for (const Run& run : runs())
            names.push_back(run.stage);
        return names;
    }
    int count(const std::string& stage) const
    {
        const auto names = stages();
        return int(std::count(names.begin(), names.end(), stage));
    }

    void failStage(std::string stage) { std::lock_guard lock(m_mutex); m_failing = std::move(stage); }
    // The next run of the stage holds until its operation is cancelled.
    void holdNext(std::string stage) { std::lock_guard lock(m_mutex); m_holding = std::move(stage); }
    // The next run of the stage holds, deaf to cancelling, until release().
    void holdNextUntilReleased(std::string stage)
    {
        m_released = false;
        holdNext(std::move(stage));
        m_deaf = true;
    }
    void release() { m_released = true; }
    bool isHolding() const { return m_held.load(); }

    static QString contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    MovieOperation::Selector body(const std::string& stage)
    {
        return [this, stage](MovieOperation& operation) {
            const MovieOperationData& data = operation.operationData();
            const QString source = stage == "final" ? data.effectsMoviePath : data.sourceMoviePath;
            bool fail, hold;
            {
                std::lock_guard lock(m_mutex);
                m_runs.push_back({stage, source});
                fail = m_failing == stage;
                hold = m_holding == stage;
                if (hold)
                    m_holding.clear();
            }
            if (hold) {
                m_held = true;
                while (m_deaf ? !m_released.load() : !operation.isCancelled())
                    std::this_thread::yield();
                m_deaf = false;
                m_held = false;
            }
            if (fail) {
                operation.setFailureReason(QStringLiteral("the %1 stage broke").arg(QString::fromStdString(stage)));
                operation.setOutput({});
                return;
            }
            if (stage == "effects+final") {
                // The mask effects movie is handed over halfway; the pass reports progress on both sides of it.
                operation.setProgress(0.25f);
                StageOutput effects = output("effects", source, data);
                const std::optional<QRectF> region = effects.maskRegion;
                operation.handOverEarlyOutput(std::move(effects));
                operation.setProgress(0.75f);
                StageOutput final = output("final", source, data);
                final.maskRegion = region;   // the region its frames were composed with
                operation.setOutput(std::move(final));
                return;
            }
            operation.setOutput(output(stage, source, data));
        };
    }

    static StageOutput output(const std::string& stage, const QString& source, const MovieOperationData& data)
    {
        const QString path = MivoGetUniqueTempMoviePath();
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("%1 of %2").arg(QString::fromStdString(stage), QFileInfo(source).fileName()).toUtf8());
        StageOutput output = StageOutput::movie(path);
        if (stage == "effects") {
            output.maskRegion = QRectF(4, 4, 20, 10);
            output.cachedMask = QImage(20, 10, QImage::Format_Alpha8);
        }
        if (stage == "final" && data.loopType != 0)
            output.anchorFrame = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
        return output;
    }

    mutable std::mutex m_mutex;
    std::vector<Run> m_runs;
    std::string m_failing;
    std::string m_holding;
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_deaf = false;
    std::atomic<bool> m_released = false;
};

class RecordingDelegate : public CineGeneratorDelegate {
public:
    void didProgress(CineGenerator& generator, int state, float) override
    {
        note("progress" + std::to_string(state), generator);
        if (onProgress)
            onProgress(generator);
    }
    void didGenerateStabilizedMovie(CineGenerator& generator, const QString&) override { note("stabilised", generator); }
    void didGenerateEffectsMovie(CineGenerator& generator, const QString&) override { note("effects", generator); }
    void didGenerateEnhancedMovie(CineGenerator& generator, const QString&) override { note("enhanced", generator); }
    void didGenerateFinalMovie(CineGenerator& generator, const QString& path) override
    {
        note("final", generator);
        finalPaths.push_back(path);
    }
    void didClearMaskEffects(CineGenerator& generator) override { note("cleared", generator); }
    void didFailGeneration(CineGenerator&, int state, const QString& reason) override
    {
        failures.push_back({state, reason});
    }

    // The events with runs of progress reports folded into one.
    std::vector<std::string> folded() const
    {
        std::vector<std::string> result;
        for (const std::string& event : events)
            if (result.empty() || result.back() != event)
                result.push_back(event);
        return result;
    }

    std::vector<std::string> events;
    std::vector<int> statesAfter;   // the generator's state when each event arrived
    std::vector<QString> finalPaths;
    std::vector<std::pair<int, QString>> failures;   // state and reason of each failed generation
    bool allOnMainThread = true;
    std::function<void(CineGenerator&)> onProgress;

private:
    void note(std::string event, CineGenerator& generator)
    {
        allOnMainThread = allOnMainThread && base::isMainThread();
        events.push_back(std::move(event));
        statesAfter.push_back(generator.state());
    }
};

std::shared_ptr<MivoCGPath> lineStroke(QPointF from, QPointF to)
{
    QPainterPath path(from);
    path.lineTo(to);
    return MivoCGPath::pathWithCGPath(path, 6, false, false);
}

const FilterData raw(QStringLiteral("Raw"));

class CineGeneratorTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MivoRecacheTempPath();
        m_cine->path = indexedClip(QSize(64, 48), 6);
    }

    void TearDown() override
    {
        m_generator.reset();
        AppTest::TearDown();
    }

    CineGenerator& make(bool realStages = false, bool together = false)
    {
        m_generator = CineGenerator::generatorWithRezuraviziz(
            m_cine, realStages ? CineGenerator::defaultStageBodies() : m_stages.bodies(together));
        m_generator->addDelegate(m_delegate);
        return *m_generator;
    }

    // Runs the main loop until the delegates have heard of `count` final movies in all.
    bool waitForFinalMovies(std::size_t count = 1)
    {
        return runUntil([&] { return m_delegate->finalPaths.size() >= count; });
    }

    // A generator whose every stage movie exists: enhanced, trimmed to a range, stabilised, masked and final.
    CineGenerator& makeFullChain()
    {
        CineGenerator& generator = make();
        generator.setIsEnhanced(true);
        generator.setTrimmedRange({MediaTime::make(1, 30), MediaTime::make(3, 30)});
        generator.generateFinalMovie(raw, m_strokes, QTransform());
        EXPECT_TRUE(waitForFinalMovies(1));
        for (const QString& path : stagePaths(generator))
            EXPECT_TRUE(QFile::exists(path));
        m_delegate->events.clear();
        m_delegate->finalPaths.clear();
        return generator;
    }

    static std::map<std::string, QString> stageMovies(const CineGenerator& generator)
    {
        return {{"enhanced", generator.enhancedMoviePath()},     {"trimmed", generator.trimmedMoviePath()},
                {"stabilised", generator.stabilizedMoviePath()}, {"effects", generator.effectsMoviePath()},
                {"final", generator.finalMoviePath()}};
    }
    static std::vector<QString> stagePaths(const CineGenerator& generator)
    {
        std::vector<QString> paths;
        for (const auto& [name, path] : stageMovies(generator))
            paths.push_back(path);
        return paths;
    }

    std::shared_ptr<FakeCine> m_cine = std::make_shared<FakeCine>();
    FakeStages m_stages;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CineGenerator> m_generator;
    const Strokes m_strokes{lineStroke({5, 5}, {40, 20})};
};

}

TEST_F(CineGeneratorTest, ANewGeneratorCopiesAndRendersTheFirstPreview)
{
    m_cine->loop = 1;
    CineGenerator& generator = make(true);
    // Trim and mask effects are plain copies; stabilisation is off and the final render is queued.
    EXPECT_TRUE(generator.disableStabilisation());
    EXPECT_EQ(FakeStages::contents(generator.trimmedMoviePath()), FakeStages::contents(m_cine->path));
    EXPECT_EQ(FakeStages::contents(generator.effectsMoviePath()), FakeStages::contents(m_cine->path));
    EXPECT_EQ(generator.state(), CineGeneratorFinalRender);

    ASSERT_TRUE(waitForFinalMovies());
    processEvents();
    EXPECT_EQ(m_delegate->events, std::vector<std::string>{"final"});
    EXPECT_TRUE(m_delegate->allOnMainThread);
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    EXPECT_EQ(m_delegate->finalPaths, std::vector<QString>{generator.finalMoviePath()});
    // Forwards then backwards: 6 frames and the last one held, then back to the first.
    EXPECT_EQ(decodeMovie(generator.finalMoviePath()).indexes(),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 5, 5, 4, 3, 2, 1, 0}));
    // The anchor frames reached the cine on the main thread with the movie.
    EXPECT_TRUE(m_cine->writesOnMainThread);
    EXPECT_EQ(frameIndexOf(media::Frame::fromImage(m_cine->finalMovieAnchorFrame)), 0);
    EXPECT_EQ(m_cine->movieAnchorFrame, m_cine->finalMovieAnchorFrame);
}

TEST_F(CineGeneratorTest, RunsTheStagesInOrderAndTellsTheDelegatesOnTheMainThread)
{
    m_cine->loop = 2;
    CineGenerator& generator = make(true);
    ASSERT_TRUE(waitForFinalMovies());
    m_delegate->events.clear();
    m_delegate->statesAfter.clear();

    generator.setIsEnhanced(true);
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    ASSERT_TRUE(waitForFinalMovies(2));
    processEvents();
    EXPECT_TRUE(m_delegate->allOnMainThread);
    EXPECT_EQ(m_delegate->folded(),
              (std::vector<std::string>{"progress1", "enhanced", "progress3", "stabilised", "effects", "final"}));
    // Each stage's successor is already under way when the delegates hear of it.
    const auto stateAt = [&](const std::string& event) {
        return m_delegate->statesAfter[std::size_t(std::find(m_delegate->events.begin(), m_delegate->events.end(), event)
                                                   - m_delegate->events.begin())];
    };
    EXPECT_EQ(stateAt("enhanced"), CineGeneratorStabilizing);   // the trim was a copy
    EXPECT_EQ(stateAt("stabilised"), CineGeneratorMaskEffects);
    EXPECT_EQ(stateAt("effects"), CineGeneratorFinalRender);
    EXPECT_EQ(stateAt("final"), CineGeneratorIdle);
    EXPECT_FALSE(m_delegate->finalPaths.back().isEmpty());
    // The region of the mask reached the cine.
    EXPECT_EQ(m_cine->maskRegion, generator.maskRegion());
    EXPECT_FALSE(generator.maskRegion().isEmpty());
    EXPECT_TRUE(m_cine->writesOnMainThread);
}

// Mask effects and the final render may run as one pass; the delegates still hear the two stages: the mask effects
// movie with the final render already under way, and every progress report as the final render's, on both sides
// of the hand-over.
TEST_F(CineGeneratorTest, ThePassThatRendersBothStagesIsHeardAsTheFinalRender)
{
    CineGenerator& generator = make(false, true);
    generator.setAlwaysDisableStabilisation(true);
    ASSERT_TRUE(waitForFinalMovies());
    m_delegate->events.clear();
    m_delegate->statesAfter.clear();

    generator.generateFinalMovie(raw, m_strokes, QTransform());
    EXPECT_EQ(generator.state(), CineGeneratorMaskEffects);
    ASSERT_TRUE(waitForFinalMovies(2));
    processEvents();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"progress5", "effects", "progress5", "final"}));
    EXPECT_EQ(m_delegate->statesAfter, (std::vector<int>{CineGeneratorMaskEffects, CineGeneratorFinalRender,
                                                         CineGeneratorFinalRender, CineGeneratorIdle}));
    EXPECT_EQ(m_stages.count("final"), 1);   // the first preview's alone
    EXPECT_EQ(FakeStages::contents(generator.effectsMoviePath()),
              QStringLiteral("effects of %1").arg(QFileInfo(generator.trimmedMoviePath()).fileName()));
    EXPECT_EQ(m_delegate->finalPaths.back(), generator.finalMoviePath());
    EXPECT_EQ(m_cine->maskRegion, QRectF(4, 4, 20, 10));
}

TEST_F(CineGeneratorTest, EachChangeThrowsAwayOnlyTheMoviesThatDependOnIt)
{
    struct Case {
        const char* name;
        std::function<void(CineGenerator&, const Strokes&)> change;
        std::set<std::string> deleted;
    };
    const Case cases[] = {
        {"new strokes", [](CineGenerator& g, const Strokes& s) { g.generateFinalMovie(raw, {s[0], lineStroke({1, 1}, {9, 9})}, {}); },
         {"effects"}},
        {"stabilisation switched off",
         [](CineGenerator& g, const Strokes& s) {
             g.setAlwaysDisableStabilisation(true);
             g.generateFinalMovie(raw, s, {});
         },
         {"trimmed"}},
        {"enhancement switched off", [](CineGenerator& g, const Strokes&) { g.setIsEnhanced(false); },
         {"trimmed", "stabilised", "effects", "final"}},
        {"another trim range",
         [](CineGenerator& g, const Strokes&) { g.setTrimmedRange({MediaTime::zero(), MediaTime::make(4, 30)}); },
         {"trimmed", "stabilised", "effects", "final"}},
        {"the driver with everything in place", [](CineGenerator& g, const Strokes& s) { g.generateFinalMovie(raw, s, {}); },
         {"final"}},
        {"the final movie cleared", [](CineGenerator& g, const Strokes&) { g.clearFinalMovie(); }, {"final"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_delegate = std::make_shared<RecordingDelegate>();
        CineGenerator& generator = makeFullChain();
        const std::map<std::string, QString> before = stageMovies(generator);
        const QImage cachedMask = generator.cachedMask();
        c.change(generator, m_strokes);
        for (const auto& [name, path] : stageMovies(generator)) {
            SCOPED_TRACE(name);
            const bool deleted = c.deleted.count(name) > 0;
            EXPECT_EQ(path.isEmpty(), deleted);
            EXPECT_EQ(QFile::exists(before.at(name)), !deleted);
        }
        // New strokes and a new range drop the cached mask; a new range drops the strokes too.
        const bool newRange = std::string(c.name) == "another trim range";
        const bool maskDropped = newRange || std::string(c.name) == "new strokes";
        EXPECT_EQ(generator.cachedMask().isNull(), maskDropped);
        EXPECT_EQ(generator.maskRegion().isEmpty(), maskDropped);
        EXPECT_EQ(generator.maskPaths().empty(), newRange);
        EXPECT_EQ(m_delegate->events, newRange ? std::vector<std::string>{"cleared"} : std::vector<std::string>{});
        m_generator.reset();
    }
}

TEST_F(CineGeneratorTest, TheSameStrokesOrRangeChangeNothing)
{
    CineGenerator& generator = makeFullChain();
    const QString effects = generator.effectsMoviePath();
    // The same stroke objects in the same order are unchanged, whatever their content; new objects are not.
    m_strokes[0]->addLineToPoint({50, 40});
    EXPECT_FALSE(generator.masksChanged(Strokes(m_strokes)));
    EXPECT_TRUE(generator.masksChanged({lineStroke({5, 5}, {40, 20})}));
    EXPECT_TRUE(generator.masksChanged({m_strokes[0], m_strokes[0]}));
    generator.setTrimmedRange(generator.trimmedRange());
    EXPECT_TRUE(m_delegate->events.empty());
    generator.generateFinalMovie(raw, Strokes(m_strokes), QTransform());
    EXPECT_EQ(generator.effectsMoviePath(), effects);
    EXPECT_FALSE(generator.cachedMask().isNull());
    EXPECT_EQ(generator.state(), CineGeneratorFinalRender);
}

TEST_F(CineGeneratorTest, EnhancingAgainReusesTheEnhancedMovie)
{
    CineGenerator& generator = makeFullChain();
    const QString enhanced = generator.enhancedMoviePath();
    generator.setIsEnhanced(false);
    generator.generateFinalMovie();
    ASSERT_TRUE(waitForFinalMovies());
    generator.setIsEnhanced(true);
    generator.generateFinalMovie();
    ASSERT_TRUE(waitForFinalMovies(2));
    EXPECT_EQ(m_stages.count("enhance"), 1);
    EXPECT_EQ(generator.enhancedMoviePath(), enhanced);
    // Trimming read the original movie while enhancement was off, and the enhanced one again afterwards.
    const std::vector<FakeStages::Run> runs = m_stages.runs();
    std::vector<QString> trimSources;
    for (const FakeStages::Run& run : runs)
        if (run.stage == "trim")
            trimSources.push_back(run.source);
    EXPECT_EQ(trimSources, (std::vector<QString>{enhanced, m_cine->path, enhanced}));
}

TEST_F(CineGeneratorTest, TrimmingNeverStartsFromAStaleStabilisedMovie)
{
    CineGenerator& generator = make();
    ASSERT_TRUE(waitForFinalMovies());
    // Painting turns stabilisation on; selecting the whole frame turns it off; painting turns it on again. Each
    // flip redoes the trim, which always reads the recorded movie.
    generator.setTrimmedRange({MediaTime::make(1, 30), MediaTime::make(3, 30)});
    const Strokes wholeFrame{MivoCreateRectPath(0, 0, 64, 48)};
    for (const Strokes& strokes : {m_strokes, wholeFrame, m_strokes}) {
        generator.generateFinalMovie(raw, strokes, QTransform());
        ASSERT_TRUE(waitForFinalMovies(m_delegate->finalPaths.size() + 1));
        EXPECT_FALSE(m_delegate->finalPaths.back().isEmpty());
    }
    for (const FakeStages::Run& run : m_stages.runs()) {
        if (run.stage == "trim") {
            EXPECT_EQ(run.source, m_cine->path);
        }
    }
    // Without a range the trim is a copy of the recorded movie, never of the stabilised one left from before.
    generator.setTrimmedRange({});
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    generator.setAlwaysDisableStabilisation(true);
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    EXPECT_EQ(FakeStages::contents(generator.trimmedMoviePath()), FakeStages::contents(m_cine->path));
}

TEST_F(CineGeneratorTest, AStabilisationThatKeepsFailingIsGivenUp)
{
    m_stages.failStage("stabilise");
    CineGenerator& generator = make();
    ASSERT_TRUE(waitForFinalMovies());
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    ASSERT_TRUE(waitForFinalMovies(2));
    EXPECT_EQ(m_stages.count("stabilise"), CineGenerator::kMaxStabilisationTries);
    // The chain went on with the unstabilised movie.
    EXPECT_EQ(FakeStages::contents(generator.stabilizedMoviePath()), FakeStages::contents(generator.trimmedMoviePath()));
    EXPECT_EQ(m_stages.runs().back().stage, "final");
    EXPECT_FALSE(m_delegate->finalPaths.back().isEmpty());
}

TEST_F(CineGeneratorTest, ACancelledStageReportsNothingAndLeavesNoMovie)
{
    m_stages.holdNext("final");
    CineGenerator& generator = make();
    ASSERT_TRUE(runUntil([&] { return m_stages.isHolding(); }));
    const std::vector<QString> kept{generator.trimmedMoviePath(), generator.effectsMoviePath()};
    // The wait ends as soon as the stage notices; the stage never needs the main thread to stop.
    generator.cancelCurrentOperationWaitForCompletion();
    EXPECT_FALSE(m_stages.isHolding());
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    EXPECT_FALSE(generator.currentOperation());
    processEvents();
    EXPECT_TRUE(m_delegate->events.empty());
    QStringList expected;
    for (const QString& path : kept)
        expected << QFileInfo(path).fileName();
    expected.sort();
    EXPECT_EQ(tempMovies(), expected);

    // With nothing under way it returns at once and changes nothing.
    generator.cancelCurrentOperationWaitForCompletion();
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
}

TEST_F(CineGeneratorTest, CancellingDuringARealStageDeletesItsPartialMovie)
{
    m_cine->path = indexedClip(QSize(64, 48), 60);
    CineGenerator& generator = make(true);
    ASSERT_TRUE(waitForFinalMovies());
    m_delegate->events.clear();
    m_delegate->onProgress = [](CineGenerator& g) { g.cancelCurrentOperation(); };
    generator.setIsEnhanced(true);
    generator.generateFinalMovie();
    EXPECT_EQ(generator.state(), CineGeneratorEnhancing);
    ASSERT_TRUE(runUntil([&] { return !m_delegate->events.empty(); }));
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    // The stage stops at its next frame and deletes what it wrote; nothing more is reported.
    EXPECT_TRUE(runUntil([] { return tempMovies().isEmpty(); }));
    processEvents();
    EXPECT_EQ(m_delegate->folded(), std::vector<std::string>{"progress1"});
    EXPECT_FALSE(generator.didGenerateEnhancedMovie());
}

TEST_F(CineGeneratorTest, ANewRequestSupersedesTheRenderUnderWay)
{
    m_stages.holdNext("final");
    CineGenerator& generator = make();
    ASSERT_TRUE(runUntil([&] { return m_stages.isHolding(); }));
    const std::shared_ptr<MovieOperation> first = generator.currentOperation();
    generator.generateFinalMovie();
    EXPECT_NE(generator.currentOperation(), first);
    EXPECT_TRUE(first->isCancelled());
    ASSERT_TRUE(waitForFinalMovies());
    processEvents();
    EXPECT_EQ(m_delegate->finalPaths.size(), 1u);
    EXPECT_EQ(m_stages.count("final"), 2);
    EXPECT_EQ(m_delegate->finalPaths.front(), generator.finalMoviePath());
    // The superseded render's movie is gone.
    EXPECT_EQ(tempMovies().size(), 3);
}

// A new request supersedes a stabilisation under way, as it does any stage: new strokes or a new filter cancel it and
// stabilise again, and the final movie delivered is the newest request's alone.
TEST_F(CineGeneratorTest, NewStrokesOrANewFilterSupersedeTheStabilisationUnderWay)
{
    CineGenerator& generator = make();
    ASSERT_TRUE(waitForFinalMovies());
    const Strokes more{m_strokes.front(), lineStroke({10, 30}, {50, 40})};
    struct Case {
        const char* request;
        Strokes strokes;
        const char* filter;
    };
    const Case cases[] = {
        {"new strokes", more, "Raw"},
        {"a new filter", m_strokes, "Moscow"},
    };
    int finals = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        generator.generateFinalMovie(raw, {}, QTransform());   // back to the whole frame: nothing stabilised
        ASSERT_TRUE(waitForFinalMovies(++finals));
        generator.clearStabilizedMovie();
        const int stabilisations = m_stages.count("stabilise");
        m_stages.holdNext("stabilise");
        generator.generateFinalMovie(raw, m_strokes, QTransform());
        ASSERT_TRUE(runUntil([&] { return m_stages.isHolding(); }));
        const std::shared_ptr<MovieOperation> stabilising = generator.currentOperation();
        const std::size_t delivered = m_delegate->finalPaths.size();
        generator.generateFinalMovie(FilterData(QString::fromUtf8(c.filter)), c.strokes, QTransform());
        EXPECT_TRUE(stabilising->isCancelled());
        EXPECT_NE(generator.currentOperation(), stabilising);
        EXPECT_EQ(generator.state(), CineGeneratorStabilizing);
        ASSERT_TRUE(waitForFinalMovies(++finals));
        processEvents();
        EXPECT_EQ(m_delegate->finalPaths.size(), delivered + 1) << "the superseded request delivered a movie too";
        EXPECT_EQ(m_stages.count("stabilise"), stabilisations + 2);
        EXPECT_EQ(generator.maskPaths(), c.strokes);
        EXPECT_EQ(generator.filterData().filterName(), c.filter);
        EXPECT_EQ(FakeStages::contents(generator.effectsMoviePath()),
                  QStringLiteral("effects of %1").arg(QFileInfo(generator.stabilizedMoviePath()).fileName()));
    }

    // Enhancement switched on while a stabilisation runs: the setter only throws the movies away, and the driver
    // call that follows it supersedes the stabilisation, whose movie then never arrives.
    generator.clearStabilizedMovie();
    m_stages.holdNext("stabilise");
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    ASSERT_TRUE(runUntil([&] { return m_stages.isHolding(); }));
    const std::shared_ptr<MovieOperation> stale = generator.currentOperation();
    generator.setIsEnhanced(true);
    EXPECT_FALSE(stale->isCancelled());
    EXPECT_EQ(generator.state(), CineGeneratorStabilizing);
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    EXPECT_TRUE(stale->isCancelled());
    EXPECT_EQ(generator.state(), CineGeneratorEnhancing);
    ASSERT_TRUE(waitForFinalMovies(++finals));
    processEvents();
    EXPECT_EQ(m_delegate->finalPaths.size(), std::size_t(finals));
    EXPECT_EQ(FakeStages::contents(generator.stabilizedMoviePath()),
              QStringLiteral("stabilise of %1").arg(QFileInfo(generator.trimmedMoviePath()).fileName()));
}

TEST_F(CineGeneratorTest, UnreadableMoviesEndInAnEmptyFinalMovieWithTheReason)
{
    const QString empty = fixtureFolder() + QStringLiteral("/generator-empty.mov");
    QFile(empty).open(QIODevice::WriteOnly);
    const QString garbage = fixtureFolder() + QStringLiteral("/generator-garbage.mov");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'z'));
    file.close();
    const QString missing = fixtureFolder() + QStringLiteral("/generator-missing.mov");

    for (const QString& movie : {empty, garbage, missing}) {
        for (const Strokes& strokes : {Strokes(), m_strokes}) {
            SCOPED_TRACE(testing::Message() << QFileInfo(movie).fileName().toStdString() << " with " << strokes.size()
                                            << " strokes");
            m_delegate = std::make_shared<RecordingDelegate>();
            m_cine->path = movie;
            // The first preview fails too, and is heard by delegates added after the generator was made.
            CineGenerator& generator = make(true);
            ASSERT_TRUE(waitForFinalMovies());
            std::size_t expected = 1;
            if (!strokes.empty()) {
                generator.generateFinalMovie(raw, strokes, QTransform());
                ASSERT_TRUE(waitForFinalMovies(++expected));
            }
            processEvents();
            EXPECT_EQ(m_delegate->finalPaths, std::vector<QString>(expected));
            ASSERT_EQ(m_delegate->failures.size(), expected);
            for (const auto& [state, reason] : m_delegate->failures) {
                if (movie == missing) {
                    EXPECT_EQ(state, CineGeneratorIdle);   // the copy of the missing movie
                    EXPECT_TRUE(reason.contains(QStringLiteral("does not exist"))) << reason.toStdString();
                } else if (movie == garbage) {
                    EXPECT_NE(state, CineGeneratorIdle);
                    EXPECT_TRUE(reason.startsWith(QStringLiteral("reading the movie failed"))) << reason.toStdString();
                } else {
                    EXPECT_FALSE(reason.isEmpty());
                }
            }
            EXPECT_EQ(generator.state(), CineGeneratorIdle);
            EXPECT_FALSE(generator.didGenerateFinalMovie());
            m_generator.reset();
            EXPECT_TRUE(tempMovies().isEmpty());
        }
    }
}

TEST_F(CineGeneratorTest, TheCinesRegionAlwaysDescribesTheLastRender)
{
    CineGenerator& generator = make();
    ASSERT_TRUE(waitForFinalMovies());
    const Strokes wholeFrame{MivoCreateRectPath(0, 0, 64, 48)};
    struct Case {
        const char* name;
        std::function<void(CineGenerator&)> change;
    };
    const Case cases[] = {
        {"every stroke erased", [](CineGenerator& g) { g.generateFinalMovie(raw, {}, QTransform()); }},
        {"the whole frame selected", [&](CineGenerator& g) { g.generateFinalMovie(raw, wholeFrame, QTransform()); }},
        {"a trim range that drops the strokes",
         [](CineGenerator& g) {
             g.setTrimmedRange({MediaTime::zero(), MediaTime::make(4, 30)});
             g.generateFinalMovie();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Strokes strokes{lineStroke({5, 5}, {40, 20})};
        generator.generateFinalMovie(raw, strokes, QTransform());
        ASSERT_TRUE(waitForFinalMovies(m_delegate->finalPaths.size() + 1));
        EXPECT_EQ(m_cine->maskRegion, QRectF(4, 4, 20, 10));
        // Only the painted region moved in that movie; in the next one the whole frame moves.
        c.change(generator);
        ASSERT_TRUE(waitForFinalMovies(m_delegate->finalPaths.size() + 1));
        EXPECT_FALSE(m_delegate->finalPaths.back().isEmpty());
        EXPECT_EQ(m_cine->maskRegion, QRectF());
        EXPECT_EQ(generator.maskRegion(), QRectF());
        EXPECT_TRUE(generator.cachedMask().isNull());
    }
}

TEST_F(CineGeneratorTest, WaitingForAStageKeepsTheMainLoopRunningAndEnds)
{
    m_stages.holdNextUntilReleased("final");
    CineGenerator& generator = make();
    ASSERT_TRUE(runUntil([&] { return m_stages.isHolding(); }));
    // A stage stuck in a long flush: the main thread's events go on while the generator waits for it.
    bool ranDuringWait = false;
    base::dispatchMain([&] {
        ranDuringWait = true;
        m_stages.release();
    });
    generator.cancelCurrentOperationWaitForCompletion();
    EXPECT_TRUE(ranDuringWait);
    EXPECT_FALSE(m_stages.isHolding());
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    EXPECT_FALSE(generator.currentOperation());

    // A stage that does not stop within the bound is left to stop on its own, and reports nothing.
    m_stages.holdNextUntilReleased("final");
    generator.generateFinalMovie();
    ASSERT_TRUE(runUntil([&] { return m_stages.isHolding(); }));
    generator.cancelCurrentOperationWaitForCompletion(0.3);
    EXPECT_TRUE(m_stages.isHolding());
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    EXPECT_FALSE(generator.currentOperation());
    m_stages.release();
    // The movie it writes once released is deleted: only the trim and mask effects copies stay.
    EXPECT_TRUE(runUntil([&] { return m_stages.count("final") == 2 && tempMovies().size() == 2; }));
    processEvents();
    EXPECT_TRUE(m_delegate->events.empty());
}

TEST_F(CineGeneratorTest, AfterCancellingTheGenerationNothingStarts)
{
    CineGenerator& generator = makeFullChain();
    const std::vector<QString> movies = stagePaths(generator);
    generator.cancelRezuraVizizGeneration();
    for (const QString& path : movies)
        EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(m_cine->path));
    EXPECT_FALSE(generator.movieAsset());
    EXPECT_FALSE(generator.isEnhanced());
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    processEvents();
    EXPECT_TRUE(tempMovies().isEmpty());
    EXPECT_TRUE(m_delegate->events.empty());
}

TEST_F(CineGeneratorTest, ReleasingTheGeneratorDeletesItsMoviesButNotTheCines)
{
    const std::vector<QString> movies = stagePaths(makeFullChain());
    m_generator.reset();
    for (const QString& path : movies)
        EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(m_cine->path));
    processEvents();
    EXPECT_TRUE(tempMovies().isEmpty());
}

// A stage of the streamed render that fails stops the whole stream with its reason: mask effects and the final
// render run together, and neither the final movie nor the mask effects movie is left half written.
TEST_F(CineGeneratorTest, AStageFailureStopsTheWholeStreamWithItsReason)
{
    // A movie that breaks off after its first third: the index stays whole, the frames after it are noise.
    const QString broken = fixtureFolder() + QStringLiteral("/generator-broken.mov");
    QFile::remove(broken);
    ASSERT_TRUE(QFile::copy(indexedClip(QSize(64, 48), 90), broken));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        for (qsizetype i = bytes.size() / 3; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) & 0xff);
        file.seek(0);
        file.write(bytes);
    }
    struct Case {
        const char* name;
        QString movie;
        FilterData filter;
        const char* reason;
    };
    const Case cases[] = {
        {"reading breaks midway", broken, raw, "reading the movie failed"},
        {"the filter cannot be made", indexedClip(QSize(64, 48), 90), FilterData(QStringLiteral("NoSuchFilter")),
         "the filter \"NoSuchFilter\" could not be made"},
    };
    for (const Case& c : cases) {
        for (const int loopType : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", loop type " << loopType);
            m_delegate = std::make_shared<RecordingDelegate>();
            m_cine->loop = loopType;
            m_cine->path = c.movie;
            CineGenerator& generator = make(true);
            generator.setAlwaysDisableStabilisation(true);
            ASSERT_TRUE(waitForFinalMovies());   // the first preview may fail too, on the same frames
            m_delegate->failures.clear();
            const QStringList before = tempMovies();   // the trim's copy and the whole-frame preview's movies
            generator.generateFinalMovie(c.filter, m_strokes, QTransform());
            EXPECT_EQ(generator.state(), CineGeneratorMaskEffects);
            ASSERT_TRUE(waitForFinalMovies(2));
            processEvents();
            ASSERT_EQ(m_delegate->failures.size(), 1u);
            const auto& [state, reason] = m_delegate->failures.front();
            EXPECT_EQ(state, CineGeneratorMaskEffects);
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << reason.toStdString();
            EXPECT_TRUE(m_delegate->finalPaths.back().isEmpty());
            EXPECT_FALSE(generator.didGenerateEffectsMovie());
            EXPECT_FALSE(generator.didGenerateFinalMovie());
            EXPECT_EQ(generator.state(), CineGeneratorIdle);
            QStringList left = tempMovies();
            for (const QString& name : before)
                left.removeAll(name);
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            m_generator.reset();
        }
    }
}

// The editor cancels the streamed render when the user changes something. Cancelled while it writes (the clip is
// past the frame budget, so the render reports progress as it writes), every part of the stream stops: the wait
// ends because the stage stopped, nothing more is reported and the half-written final movie is gone.
TEST_F(CineGeneratorTest, CancellingTheStreamMidwayStopsItPromptly)
{
    m_cine->path = indexedClip(QSize(64, 48), 200);
    m_cine->loop = 1;
    CineGenerator& generator = make(true);
    generator.setAlwaysDisableStabilisation(true);
    ASSERT_TRUE(waitForFinalMovies());
    const QStringList before = tempMovies();
    m_delegate->events.clear();

    std::shared_ptr<MovieOperation> cancelled;
    bool stoppedWithinTheWait = false;
    m_delegate->onProgress = [&](CineGenerator& g) {
        if (cancelled)
            return;
        cancelled = g.currentOperation();
        g.cancelCurrentOperationWaitForCompletion();
        stoppedWithinTheWait = !cancelled->isExecuting();
    };
    generator.generateFinalMovie(raw, m_strokes, QTransform());
    EXPECT_EQ(generator.state(), CineGeneratorMaskEffects);
    ASSERT_TRUE(runUntil([&] { return cancelled != nullptr; }));
    EXPECT_TRUE(stoppedWithinTheWait);
    EXPECT_TRUE(cancelled->isCancelled());
    processEvents();

    EXPECT_EQ(generator.state(), CineGeneratorIdle);
    EXPECT_FALSE(generator.currentOperation());
    EXPECT_FALSE(generator.didGenerateFinalMovie());
    EXPECT_EQ(m_delegate->finalPaths.size(), 1u);   // only the first preview's
    EXPECT_TRUE(m_delegate->failures.empty());
    // One progress report, the final render's, then silence.
    EXPECT_EQ(std::count_if(m_delegate->events.begin(), m_delegate->events.end(),
                            [](const std::string& event) { return event.starts_with("progress"); }),
              1);
    EXPECT_EQ(std::count(m_delegate->events.begin(), m_delegate->events.end(), "progress5"), 1);
    // Only the movies of earlier stages remain, with the mask effects movie when it was complete before the cancel.
    QStringList left = tempMovies();
    for (const QString& name : before)
        left.removeAll(name);
    left.removeAll(QFileInfo(generator.effectsMoviePath()).fileName());
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// The streamed render composes the frames itself; a filter-only change later renders from the mask effects movie
// it wrote on the side. Both renders, and the mask effects movie, must show the same pictures: the first frame
// outside the painted region, the current frame inside it.
TEST_F(CineGeneratorTest, TheStreamedRenderAndARenderFromItsMaskEffectsMovieAgree)
{
    m_cine->path = indexedClip(QSize(64, 48), 12);
    CineGenerator& generator = make(true);
    generator.setAlwaysDisableStabilisation(true);
    ASSERT_TRUE(waitForFinalMovies());
    generator.generateFinalMovie(raw, {lineStroke({4, 24}, {30, 24})}, QTransform());
    ASSERT_TRUE(waitForFinalMovies(2));
    processEvents();
    ASSERT_TRUE(generator.didGenerateEffectsMovie());
    ASSERT_TRUE(generator.didGenerateFinalMovie());
    const DecodedMovie source = decodeMovie(m_cine->path);
    const DecodedMovie effects = decodeMovie(generator.effectsMoviePath());
    const DecodedMovie streamed = decodeMovie(generator.finalMoviePath());

    generator.generateFinalMovie(raw);   // every stage movie is in place: the final render alone runs again
    EXPECT_EQ(generator.state(), CineGeneratorFinalRender);
    ASSERT_TRUE(waitForFinalMovies(3));
    const DecodedMovie again = decodeMovie(generator.finalMoviePath());

    ASSERT_EQ(effects.frames.size(), source.frames.size());
    EXPECT_EQ(effects.times, source.times);
    EXPECT_EQ(streamed.times, again.times);
    ASSERT_EQ(streamed.frames.size(), again.frames.size());
    ASSERT_GE(streamed.frames.size(), source.frames.size());
    const QRect region = generator.maskRegion().toRect();
    ASSERT_FALSE(region.isEmpty());
    const auto outside = [&](int x, int y) { return !region.adjusted(-2, -2, 2, 2).contains(x, y); };
    const auto inside = [&](int x, int y) { return QRect(8, 22, 18, 4).contains(x, y); };
    for (std::size_t k = 0; k < source.frames.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(meanDifference(effects.frames[k], source.frames[0], outside), 3.0);
        EXPECT_LT(meanDifference(effects.frames[k], source.frames[k], inside), 8.0);   // the feather softens a thin line
        EXPECT_LT(meanDifference(streamed.frames[k], effects.frames[k]), 3.0);
        EXPECT_LT(meanDifference(streamed.frames[k], again.frames[k]), 3.0);
    }
    EXPECT_GT(meanDifference(source.frames[11], source.frames[0], inside), 30.0);   // the region does move
}
