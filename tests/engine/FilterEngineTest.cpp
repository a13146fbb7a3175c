/*
 * Exercises FilterEngine, which runs a ShaderProgram chain over frames and images on either a GPU
 * path or a processor path. Tests build engines from single passes (through plain) or from linked
 * chains, feed them texturedFrame pictures, and compare the output byte for byte with
 * compareFrames or by checking for equal channels. An engine is tied to one resolution and keeps
 * state between calls: a pool of output frames, plus textures and buffers left by earlier frames.
 * Several tests therefore run more than one picture through the same engine to show that nothing
 * carries over between them. A process-wide background flag stops new engines from being made and
 * makes existing ones return images untouched.
 */
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/HomographyProgram.h"
#include "rezuraviziz/engine/ShaderProgram.h"
#include "tests/engine/FilterTestFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

std::shared_ptr<ShaderProgram> plain(const char* name, QSize size)
{
    // Builds one pass by name, with nothing chained behind it.
    return ShaderProgram::programWithName(QString::fromLatin1(name), size);
}

bool hasEqualChannels(const media::Frame& frame)
{
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const std::uint8_t* p = frame.scanLine(y) + x * 4;
            // Compares bytes 0, 1 and 2 of each pixel and ignores the fourth. Equal values mean a
            // grey pixel.
            if (p[0] != p[1] || p[1] != p[2])
                return false;
        }
    }
    return true;
}

}

TEST(FilterEngine, PassThroughIsExactForFramesAndImages)
{
    // An odd width and a single pixel cover row lengths that are not round numbers as well as the
    // smallest possible picture.
    for (const QSize size : {QSize(480, 360), QSize(67, 45), QSize(1, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        auto engine = FilterEngine::filterEngineWithProgram(plain("PassThrough", size));
        ASSERT_TRUE(engine);
        media::Frame frame = texturedFrame(size.width(), size.height());
        // A time stamp of 7/30 must pass through to the output unchanged.
        frame.setTime(media::MediaTime::make(7, 30));

        const media::Frame result = engine->applyFilterOnPixelBuffer(frame);
        ASSERT_FALSE(result.isNull());
        // PassThrough writes into a new buffer, unlike Raw, yet every byte must match the input.
        EXPECT_NE(result.bits(), frame.bits());
        EXPECT_EQ(compareFrames(result, frame).largest, 0);
        EXPECT_EQ(result.time(), frame.time());

        for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32,
                                            QImage::Format_RGB32, QImage::Format_RGBA8888}) {
            const QImage image = frame.toImage().convertToFormat(format);
            const QImage filtered = engine->applyFilterOnImage(image);
            // RGBA8888 comes back as ARGB32_Premultiplied, while the other three formats keep
            // their own. In every case the pixels must equal the input converted to that format.
            const QImage::Format expected =
                format == QImage::Format_RGBA8888 ? QImage::Format_ARGB32_Premultiplied : format;
            EXPECT_EQ(filtered.format(), expected);
            EXPECT_EQ(filtered, image.convertToFormat(expected));
        }
    }
}

TEST(FilterEngine, ChainsRunTheirPassesInOrder)
{
    const QSize size(96, 64);
    const media::Frame frame = texturedFrame(size.width(), size.height());

    // Each pass moves the picture one pixel to the right, so n passes move it n pixels only if every pass reads
    // the one before it, whatever the chain's length.
    for (int passes = 1; passes <= 4; ++passes) {
        SCOPED_TRACE(passes);
        std::shared_ptr<ShaderProgram> head;
        for (int i = 0; i < passes; ++i) {
            auto shift = HomographyProgram::programWithResolution(size);
            // A row-major 3x3 matrix whose only offset is 1 in x, which shifts the picture by one
            // pixel.
            shift->setHomography({1, 0, 1, 0, 1, 0, 0, 0, 1});
            // Each new pass becomes the head, so the chain grows at the front.
            shift->setNextProgram(head);
            head = shift;
        }
        const media::Frame result = FilterEngine::filterEngineWithProgram(head)->applyFilterOnPixelBuffer(frame);
        ASSERT_FALSE(result.isNull());
        int largest = 0;
        for (int y = 0; y < size.height(); ++y) {
            // Output byte x is compared with input byte x minus four bytes per pass, skipping
            // columns shifted in from the left edge. With passes = 2, the first eight bytes of
            // each row go unchecked.
            for (int x = passes * 4; x < size.width() * 4; ++x)
                largest = std::max(largest, std::abs(result.scanLine(y)[x] - frame.scanLine(y)[x - passes * 4]));
        }
        // A difference of one allows for rounding.
        EXPECT_LE(largest, 1);
    }

    const media::Frame greyThenSepia = FilterEngine::filterEngineWithProgram(
        ShaderProgram::chain({plain("BlackAndWhite", size), plain("Sepia", size)}))->applyFilterOnPixelBuffer(frame);
    const media::Frame sepiaThenGrey = FilterEngine::filterEngineWithProgram(
        ShaderProgram::chain({plain("Sepia", size), plain("BlackAndWhite", size)}))->applyFilterOnPixelBuffer(frame);
    // Sepia after grey tints the picture, so its channels differ. Grey applied last leaves every
    // pixel with equal channels, which shows that the order given to chain() is the order in which
    // the passes run.
    EXPECT_FALSE(hasEqualChannels(greyThenSepia));
    EXPECT_TRUE(hasEqualChannels(sepiaThenGrey));
}

TEST(FilterEngine, EnginesSharingAThreadNeverDrawIntoEachOther)
{
    const QSize size(64, 48);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    auto copier = FilterEngine::filterEngineWithProgram(plain("PassThrough", size));
    auto greyer = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size));

    // The copier runs again after the greyer. An exact second copy shows that the greyer's drawing
    // reached neither the copier's target nor its output.
    const media::Frame first = copier->applyFilterOnPixelBuffer(frame);
    const media::Frame grey = greyer->applyFilterOnPixelBuffer(frame);
    const media::Frame second = copier->applyFilterOnPixelBuffer(frame);

    EXPECT_EQ(compareFrames(first, frame).largest, 0);
    EXPECT_EQ(compareFrames(second, frame).largest, 0);
    EXPECT_TRUE(hasEqualChannels(grey));
}

TEST(FilterEngine, AnEngineMadeOnOneThreadFiltersOnAnother)
{
    const QSize size(40, 30);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    auto engine = FilterEngine::filterEngineWithProgram(plain("PassThrough", size));
    media::Frame result;
    // The engine is made on this thread and used only on the worker. join() returns before result
    // is read.
    std::thread worker([&] { result = engine->applyFilterOnPixelBuffer(frame); });
    worker.join();
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(compareFrames(result, frame).largest, 0);
}

TEST(FilterEngine, RawChainsAndUnbuildablePassesLeaveThePictureAlone)
{
    const QSize size(32, 32);
    const media::Frame frame = texturedFrame(size.width(), size.height());

    auto raw = FilterEngine::filterEngineWithProgram(plain("Raw", size));
    const QImage image = frame.toImage();
    // An equal cache key means Raw returns the very image it was given.
    EXPECT_EQ(raw->applyFilterOnImage(image).cacheKey(), image.cacheKey());
    EXPECT_EQ(raw->applyFilterOnPixelBuffer(frame).bits(), frame.bits());

    // A pass whose shader files are missing is left out on GL; the rest of the chain still runs.
    auto broken = FilterEngine::filterEngineWithProgram(
        ShaderProgram::chain({plain("NoSuchShader", size), plain("BlackAndWhite", size)}));
    auto grey = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size));
    // The broken chain still takes the GPU path, so the comparison below shows how GL leaves out
    // the pass.
    EXPECT_EQ(broken->path(), FilterEngine::Path::Gpu);
    // Forcing the grey engine onto the GPU path as well keeps both results on the same path, so
    // they can match exactly.
    grey->setPreferredPath(FilterEngine::Path::Gpu);
    EXPECT_EQ(compareFrames(broken->applyFilterOnPixelBuffer(frame), grey->applyFilterOnPixelBuffer(frame)).largest, 0);
}

TEST(FilterEngine, NothingOfTheGpuIsTakenUpInTheBackground)
{
    const QSize size(32, 24);
    auto engine = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size));
    ASSERT_TRUE(engine);
    const QImage picture = texturedFrame(size.width(), size.height()).toImage();

    // The background flag is process-wide. It is turned back off below so that later tests can
    // build engines again.
    MivoSetAppInBackground(true);
    EXPECT_FALSE(FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size)));
    // Both the single-program factory and the list factory refuse to build an engine.
    EXPECT_FALSE(FilterEngine::filterEngineWithPrograms({plain("RGB2HSV", size), plain("HSV2RGB", size)}));
    // An engine made before leaves images as they are.
    EXPECT_EQ(engine->applyFilterOnImage(picture).cacheKey(), picture.cacheKey());

    MivoSetAppInBackground(false);
    const QImage filtered = engine->applyFilterOnImage(picture);
    // Back in the foreground, the same engine filters again and turns the picture grey.
    EXPECT_NE(filtered, picture);
    EXPECT_TRUE(hasEqualChannels(media::Frame::fromImage(filtered)));
    EXPECT_TRUE(FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size)));
}

TEST(FilterEngine, RefusesPicturesOfAnotherSize)
{
    auto engine = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", QSize(32, 24)));
    // Same pixel count but with width and height swapped, so a matching area is not enough: the
    // size must match exactly.
    const media::Frame other = texturedFrame(24, 32);
    // A frame of the wrong size gives a null frame, while an image of the wrong size comes back
    // unchanged.
    EXPECT_TRUE(engine->applyFilterOnPixelBuffer(other).isNull());
    const QImage image = other.toImage();
    EXPECT_EQ(engine->applyFilterOnImage(image).cacheKey(), image.cacheKey());
}

TEST(FilterEngine, ASamplesImageIsTheFilteredFrameOrNothing)
{
    const QSize size(32, 24);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    auto grey = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size));
    // applyFilterOnSample returns a QImage holding the same bytes that applyFilterOnPixelBuffer
    // gives for that frame.
    const QImage filtered = grey->applyFilterOnSample(frame);
    ASSERT_FALSE(filtered.isNull());
    EXPECT_EQ(filtered.size(), size);
    EXPECT_TRUE(hasEqualChannels(media::Frame::fromImage(filtered)));
    EXPECT_EQ(compareFrames(media::Frame::fromImage(filtered), grey->applyFilterOnPixelBuffer(frame)).largest, 0);

    // applyFilterOnSampleImage gives a null image when the sizes do not match.
    EXPECT_TRUE(grey->applyFilterOnSampleImage(texturedFrame(24, 32)).isNull()) << "a frame of another size";
    auto raw = FilterEngine::filterEngineWithProgram(plain("Raw", size));
    // A Raw sample carries the input pixels unchanged.
    EXPECT_EQ(compareFrames(media::Frame::fromImage(raw->applyFilterOnSample(frame)), frame).largest, 0);
}

TEST(FilterEngine, SelectsChainsByName)
{
    const QSize size(16, 16);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    // The first chain in the list is current until another is selected.
    auto engine = FilterEngine::filterEngineWithPrograms({plain("PassThrough", size), plain("BlackAndWhite", size)});
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->currentProgram()->fragmentShaderName(), "PassThrough");

    EXPECT_TRUE(engine->selectProgram("BlackAndWhite"));
    EXPECT_TRUE(hasEqualChannels(engine->applyFilterOnPixelBuffer(frame)));
    // Selecting a name that is not in the list fails and leaves the current chain as it was.
    EXPECT_FALSE(engine->selectProgram("Sepia"));
    EXPECT_EQ(engine->currentProgram()->fragmentShaderName(), "BlackAndWhite");
    EXPECT_TRUE(engine->selectProgram("PassThrough"));
    EXPECT_EQ(compareFrames(engine->applyFilterOnPixelBuffer(frame), frame).largest, 0);

    // An empty list builds no engine.
    EXPECT_FALSE(FilterEngine::filterEngineWithPrograms({}));
}

namespace {

// first with `area` painted from other.
media::Frame withArea(const media::Frame& first, const media::Frame& other, const QRect& area)
{
    // Each row is copied whole from first, then the area's span is overwritten from other.
    // QRect::bottom() is inclusive, so rows y through y + height - 1 take part.
    media::Frame frame = media::Frame::allocate(first.width(), first.height());
    for (int y = 0; y < first.height(); ++y) {
        std::memcpy(frame.scanLine(y), first.scanLine(y), std::size_t(first.width()) * 4);
        if (y >= area.top() && y <= area.bottom())
            std::memcpy(frame.scanLine(y) + area.x() * 4, other.scanLine(y) + area.x() * 4, std::size_t(area.width()) * 4);
    }
    return frame;
}

}

TEST(FilterEngine, FindsTheAreaWhereTwoFramesDiffer)
{
    const media::Frame first = texturedFrame(40, 30, 1);
    const media::Frame other = texturedFrame(40, 30, 2);
    for (const QRect area : {QRect(3, 4, 5, 6), QRect(0, 0, 1, 1), QRect(39, 29, 1, 1), QRect(0, 12, 40, 2),
                             QRect(17, 0, 2, 30), QRect(0, 0, 40, 30)}) {
        SCOPED_TRACE(testing::Message() << area.x() << "," << area.y() << " " << area.width() << "x" << area.height());
        // Every area must come back exactly: single pixels in both corners, a full-width band, a
        // full-height band and the whole frame.
        EXPECT_EQ(FilterEngine::changedArea(withArea(first, other, area), first), area);
    }
    // Two separate changes: the rectangle around both, whichever row each lies in.
    const media::Frame twice = withArea(withArea(first, other, QRect(30, 2, 3, 2)), other, QRect(5, 20, 2, 4));
    // The first change spans x 30 to 32 and y 2 to 3, the second x 5 to 6 and y 20 to 23. Their
    // bounding rectangle runs from (5, 2) to (32, 23), with both corners inclusive.
    EXPECT_EQ(FilterEngine::changedArea(twice, first), QRect(QPoint(5, 2), QPoint(32, 23)));
    // Frames made with the same seed are identical and give an empty rectangle.
    EXPECT_TRUE(FilterEngine::changedArea(first, texturedFrame(40, 30, 1)).isEmpty());
    // Frames of different sizes count as changed everywhere, giving the first frame's full 40x30.
    EXPECT_EQ(FilterEngine::changedArea(first, texturedFrame(20, 30, 1)), QRect(0, 0, 40, 30));
}

// Filtering only the area where a frame differs from the first, over the first's filtered result, gives exactly the
// pixels of filtering the whole frame, for every filter offered, on GL and on the processor; filters that read
// neighbouring pixels filter it whole.
TEST(FilterEngine, FiltersOnlyTheChangedAreaWithTheSamePixels)
{
    const QSize size(96, 64);
    const media::Frame first = texturedFrame(size.width(), size.height(), 3);
    const media::Frame other = texturedFrame(size.width(), size.height(), 4);
    QStringList names;
    for (const FilterData& filter : FilterData::availableFilters())
        names << filter.filterName();
    names << QStringLiteral("Toon") << QStringLiteral("Sketch") << QStringLiteral("Pix") << QStringLiteral("Seoul")
          << QStringLiteral("Madrid") << QStringLiteral("Portland") << QStringLiteral("Toaster-3");
    int alone = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const FilterData filter(name);
        const std::shared_ptr<ShaderProgram> program = filter.programWithResolution(size);
        // Names with no chain are skipped, and so is Raw, which returns its input itself.
        if (!program || program->isRaw())
            continue;
        const auto engine = FilterEngine::filterEngineWithProgram(program);
        ASSERT_TRUE(engine);
        // Counts the filters that report filtering pixels alone.
        alone += engine->filtersPixelsAlone() ? 1 : 0;
        for (const FilterEngine::Path path : {FilterEngine::Path::Gpu, FilterEngine::Path::Processor}) {
            engine->setPreferredPath(path);
            // The background is the first frame, filtered whole on this path.
            const media::Frame background = engine->applyFilterOnPixelBuffer(first);
            ASSERT_FALSE(background.isNull());
            // One area lies in the middle, one touches the right and bottom edges (70 + 26 = 96,
            // 40 + 24 = 64), and one is a single-pixel column down the left edge.
            for (const QRect area : {QRect(13, 7, 31, 22), QRect(70, 40, 26, 24), QRect(0, 0, 1, 64)}) {
                const media::Frame frame = withArea(first, other, area);
                const media::Frame whole = engine->applyFilterOnPixelBuffer(frame);
                // Another picture in the engine first: anything read outside the area would show.
                ASSERT_FALSE(engine->applyFilterOnPixelBuffer(texturedFrame(size.width(), size.height(), 9)).isNull());
                // Filters only the area over the background, and the result must equal whole byte
                // for byte.
                const media::Frame part = engine->applyFilterOnPixelBuffer(frame, area, background);
                ASSERT_FALSE(part.isNull());
                EXPECT_EQ(compareFrames(part, whole).largest, 0) << area.x() << "," << area.y();
            }
        }
    }
    // Sketch and Pix must report that they do not filter pixels alone.
    EXPECT_FALSE(FilterEngine::filterEngineWithProgram(FilterData(QStringLiteral("Sketch")).programWithResolution(size))
                     ->filtersPixelsAlone());
    EXPECT_FALSE(FilterEngine::filterEngineWithProgram(FilterData(QStringLiteral("Pix")).programWithResolution(size))
                     ->filtersPixelsAlone());
    EXPECT_GE(alone, 15);   // the curve and colour filters
}

TEST(FilterEngine, OutputFramesComeFromThePoolOfTheResolutionAndAreReused)
{
    const QSize size(72, 40);   // rows of 288 bytes, kept 64-byte aligned
    const media::Frame frame = texturedFrame(size.width(), size.height());
    const media::Frame other = texturedFrame(size.width(), size.height(), 7);
    for (const auto path : {FilterEngine::Path::Gpu, FilterEngine::Path::Processor}) {
        SCOPED_TRACE(path == FilterEngine::Path::Gpu ? "GL" : "processor");
        auto engine = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size));
        ASSERT_TRUE(engine);
        engine->setPreferredPath(path);
        ASSERT_EQ(engine->path(), path);
        media::FramePool& pool = engine->pixelBufferPool();
        EXPECT_EQ(&engine->pixelBufferPool(), &pool) << "made once";
        EXPECT_EQ(QSize(pool.width(), pool.height()), size);

        // Frames held by their callers are never handed out again; dropped ones are, with the same pixels for the
        // same input.
        media::Frame first = engine->applyFilterOnPixelBuffer(frame);
        media::Frame second = engine->applyFilterOnPixelBuffer(other);
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(second.isNull());
        EXPECT_EQ(QSize(first.width(), first.height()), size);
        // 72 pixels at 4 bytes each is 288 bytes, which rounds up to the next multiple of 64,
        // giving 320.
        EXPECT_EQ(first.stride(), 320);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.bits()) % 64, 0u);
        // Both frames are still held, so they cannot share a buffer.
        EXPECT_NE(first.bits(), second.bits());
        EXPECT_TRUE(hasEqualChannels(first));
        media::Frame expected = first;
        // Detaching keeps expected usable for the comparison after first is cleared below.
        expected.detach();
        const std::uint8_t* firstBuffer = first.bits();
        const std::uint8_t* secondBuffer = second.bits();
        // Dropping both handles lets the pool hand their buffers out again.
        first = {};
        second = {};
        const media::Frame again = engine->applyFilterOnPixelBuffer(frame);
        EXPECT_TRUE(again.bits() == firstBuffer || again.bits() == secondBuffer) << "a dropped frame's buffer is reused";
        // The reused buffer holds freshly filtered pixels equal to the first result.
        EXPECT_EQ(compareFrames(again, expected).largest, 0);
    }
}

TEST(FilterEngine, AChainWhoseLastPassCannotBeBuiltGivesTheResultOfThePassesBefore)
{
    const QSize size(32, 24);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    auto grey = FilterEngine::filterEngineWithProgram(plain("BlackAndWhite", size));
    grey->setPreferredPath(FilterEngine::Path::Gpu);
    // The reference is grey alone on the GPU path, the same path the broken chain takes.
    const media::Frame expected = grey->applyFilterOnPixelBuffer(frame);
    for (const int passesBefore : {1, 2, 3}) {
        SCOPED_TRACE(passesBefore);
        // Grey, then copies, then the pass that cannot be built.
        std::shared_ptr<ShaderProgram> head = plain("NoSuchShader", size);
        // The chain is built from the tail: NoSuchShader last, then passesBefore - 1 PassThrough
        // copies ahead of it, then grey at the head. With passesBefore = 3 the chain runs grey,
        // copy, copy, NoSuchShader.
        for (int i = 1; i < passesBefore; ++i) {
            auto copy = plain("PassThrough", size);
            copy->setNextProgram(head);
            head = copy;
        }
        auto first = plain("BlackAndWhite", size);
        first->setNextProgram(head);
        auto engine = FilterEngine::filterEngineWithProgram(first);
        ASSERT_EQ(engine->path(), FilterEngine::Path::Gpu);
        // Twice: the second frame runs on the textures and buffers the first one left behind.
        for (int round = 0; round < 2; ++round) {
            const media::Frame result = engine->applyFilterOnPixelBuffer(frame);
            ASSERT_FALSE(result.isNull());
            EXPECT_EQ(compareFrames(result, expected).largest, 0);
        }
    }
}
