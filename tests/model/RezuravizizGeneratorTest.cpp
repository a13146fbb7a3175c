#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>

namespace {

class FinalMovies : public CineGeneratorDelegate {
public:
    void didGenerateFinalMovie(CineGenerator&, const QString& path) override { paths.push_back(path); }
    void didFailGeneration(CineGenerator&, int, const QString& why) override { reason = why; }
    std::vector<QString> paths;
    QString reason;
};

}

using RezuravizizGeneratorTest = AppTest;

// The cine model is what the generator renders: it reads the cine's movie and settings and writes the mask
// region and anchor frame back into it.
TEST_F(RezuravizizGeneratorTest, RendersAnOwnCineAndWritesItsResultsBack)
{
    MivoRecacheTempPath();
    const QString clip = syntheticClip({.width = 96, .height = 64, .seconds = 0.5});
    ASSERT_FALSE(clip.isEmpty());
    auto cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(clip, nullptr, nullptr, 1, 0, 2, QTransform());
    ASSERT_TRUE(cine);
    ASSERT_TRUE(QFile::exists(cine->movieFilePath()));
    cine->setMovieResolution(QSizeF(96, 64));
    cine->setLoopType(1);

    auto generator = CineGenerator::generatorWithRezuraviziz(cine);
    auto delegate = std::make_shared<FinalMovies>();
    generator->addDelegate(delegate);
    generator->generateFinalMovie(FilterData(QStringLiteral("Moscow")), {MivoCreateRectPath(10, 10, 40, 30)}, QTransform());

    // The first answer is the render's: a failed one ends the wait at once, with its reason.
    ASSERT_TRUE(runUntil([&] { return !delegate->paths.empty(); }, 120));
    ASSERT_EQ(delegate->paths.size(), 1u);
    ASSERT_FALSE(delegate->paths.back().isEmpty()) << delegate->reason.toStdString();
    EXPECT_TRUE(QFile::exists(delegate->paths.back()));
    EXPECT_FALSE(cine->maskRegion().isEmpty());
    EXPECT_FALSE(cine->finalMovieAnchorFrame().isNull());
    generator.reset();
    EXPECT_TRUE(QFile::exists(cine->movieFilePath()));   // the generator never deletes the cine's own movie
}
