/*
 * Exercises the grid row of cine thumbnails and the place row, both alone and inside a table. The
 * grid tests fill a row loaded from its nib with cines. They then check thumbnail frames,
 * selection marks, tap reports, and how thumbnails load from a fake service: a failed download
 * falls back to a crop of the anchor frame or to a bundled placeholder, and a reused row ignores a
 * late reply meant for its earlier cine. The place tests check when the address label hides and
 * how the labels line up. A 30-row table driven by a simulated finger then shows that recycled
 * rows display their own place.
 */
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundationkit/KelmoraGridCell.h"
#include "rezuraviziz/foundationkit/PlaceCellView.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/foundation/ViewRendering.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/Tap.h"

#include <map>
#include <set>

using GridTest = AppTest;

namespace {

// Keeps every cine reported by a tap, in the order the taps arrive, so the test can compare them
// with the cines it set.
struct TapRecorder final : KelmoraGridCellDelegate {
    std::vector<std::shared_ptr<Rezuraviziz>> taps;
    void didTapRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, KelmoraGridCell&) override { taps.push_back(cine); }
};

// Defaults to 480 x 360, a landscape frame, so the crop test has a middle square to cut.
QImage solid(const QColor& color, int width = 480, int height = 360)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The cine has an anchor frame and no thumbnail URL, so its thumbnail can come from that frame.
std::shared_ptr<Rezuraviziz> cineWithFrame(const QColor& color)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setMovieAnchorFrame(solid(color));
    cine->setMovieRotationDegrees(0);
    return cine;
}

}

TEST(KelmoraGridCell, RowHeightsFollowTheGridsEnds)
{
    // Each end of the grid adds 2 points to the 104-point base: 106 for the first or the last row,
    // 108 for a row that is both.
    struct Case { bool first, last; float height; };
    for (const Case& c : {Case {false, false, 104}, Case {true, false, 106}, Case {false, true, 106}, Case {true, true, 108}})
        EXPECT_EQ(KelmoraGridCell::heightForCell(c.first, c.last), c.height) << c.first << c.last;
}

TEST_F(GridTest, MarksFollowTheSelectionAndTapsReportTheirCine)
{
    auto row = KelmoraGridCell::loadFromNib();
    auto recorder = std::make_shared<TapRecorder>();
    row->setDelegate(recorder);
    const std::vector<std::shared_ptr<Rezuraviziz>> cines = {cineWithFrame(Qt::red), cineWithFrame(Qt::green), cineWithFrame(Qt::blue)};
    row->setIsFirstCell(true);
    row->setCinemagraphs(cines);
    // One image view is made for each cine.
    ASSERT_EQ(row->imageViews().size(), 3u);
    row->layoutIfNeeded();
    // Three 98-point thumbnails fill the row with 6.5 points around each.
    EXPECT_EQ(row->imageViews()[0]->frame().left(), 6.5);
    // Four gaps of 6.5 and three thumbnails of 98 give 26 + 294 = 320, the row's width, so the
    // second thumbnail starts at 111.
    EXPECT_EQ(row->imageViews()[1]->frame().left(), 6.5 + 98 + 6.5);
    EXPECT_EQ(row->imageViews()[2]->frame().right(), 320 - 6.5);
    EXPECT_EQ(row->imageViews()[0]->frame().top(), 0);   // inside the band moved below the top padding
    // A first cell moves its band down by 8.5 points.
    EXPECT_EQ(row->imagesParentView()->frame().top(), 8.5);

    // Selection type 2 shows an opaque mark that carries a picture, and the type reads back as 2.
    row->selectRezuraviziz(cines[1], 2);
    EXPECT_EQ(row->isRezuravizizSelected(cines[1]), 2);
    EXPECT_EQ(row->selectionImageViews()[1]->alpha(), 1);
    EXPECT_FALSE(row->selectionImageViews()[1]->image().isNull());
    EXPECT_EQ(row->selectionImageViews()[0]->alpha(), 0);
    // A cine not in the row changes nothing; unselecting an unselected one neither.
    auto stranger = cineWithFrame(Qt::yellow);
    row->selectRezuraviziz(stranger, 1);
    row->unselectRezuraviziz(cines[0]);
    EXPECT_EQ(row->isRezuravizizSelected(stranger), 0);
    // Only the cine at index 1 stays selected, and the list keeps one type per cine in row order.
    EXPECT_EQ(row->cinemagraphsSelectionType(), std::vector<int>({0, 2, 0}));
    // Any other non-zero type shows the mark without a picture.
    row->selectRezuraviziz(cines[2], 7);
    EXPECT_EQ(row->selectionImageViews()[2]->alpha(), 1);
    EXPECT_TRUE(row->selectionImageViews()[2]->image().isNull());
    row->unselectRezuraviziz(cines[2]);

    auto window = kit::Window::make(QRectF(0, 0, 320, 120));
    window->setBackgroundColor(QColor(236, 236, 238));
    window->addSubview(row);
    renderViewToPng(*window, QStringLiteral("KelmoraGridCell"));
    // A tap on the selected thumbnail lands on its mark and reports the same cine; one on another thumbnail
    // passes its transparent mark and icon.
    tapWindowPoint(row->imageViews()[1]->convertPointToView({49, 49}, nullptr), *row->selectionImageViews()[1]);
    tapInside(*row->imageViews()[0], {49, 49});
    // Lets a second pass so both taps reach the delegate before they are counted.
    advance(1);
    ASSERT_EQ(recorder->taps.size(), 2u);
    EXPECT_EQ(recorder->taps[0], cines[1]);
    EXPECT_EQ(recorder->taps[1], cines[0]);

    // The same number of cines keeps the views and clears the marks.
    const auto views = row->imageViews();
    row->setCinemagraphs({cineWithFrame(Qt::gray), cineWithFrame(Qt::cyan), cineWithFrame(Qt::magenta)});
    EXPECT_EQ(row->imageViews(), views);
    EXPECT_EQ(row->cinemagraphsSelectionType(), std::vector<int>({0, 0, 0}));
    EXPECT_EQ(row->selectionImageViews()[1]->alpha(), 0);

    // One cine is laid out from the left with the same spacing.
    row->setCinemagraphs({cines[0]});
    row->setIsFirstCell(false);
    row->layoutIfNeeded();
    ASSERT_EQ(row->imageViews().size(), 1u);
    // A row that is not first starts its thumbnail 6.5 points down as well as in.
    EXPECT_EQ(row->imageViews()[0]->frame().topLeft(), QPointF(6.5, 6.5));
}

TEST_F(GridTest, AThumbnailThatFailsToDownloadShowsTheCropOfItsAnchorFrame)
{
    FakeService service;
    // Three routes cover the three outcomes: a 404 error, a 200 reply whose body is no picture,
    // and a real 10 x 10 green PNG.
    service.route("a", {404, {}, "text/plain"});
    service.route("b", {200, "not a picture", "text/plain"});
    service.route("c", {200, solidPng(Qt::green, QSize(10, 10)), "image/png"});
    auto framed = std::make_shared<Rezuraviziz>();
    framed->setThumbUrl(service.baseUrl() + "/a.jpg");
    // The middle square of 480 x 360 is x 60 to 420: a frame red there and blue at its edges.
    QImage frame = solid(Qt::blue);
    // The red square starts at (480 - 360) / 2 = 60, so a correct crop is red at its own pixel (0,
    // 0).
    QPainter(&frame).fillRect(QRect(60, 0, 360, 360), Qt::red);
    framed->setMovieAnchorFrame(frame);
    framed->setMovieRotationDegrees(0);
    auto bare = std::make_shared<Rezuraviziz>();
    bare->setThumbUrl(service.baseUrl() + "/b.jpg");
    auto loaded = std::make_shared<Rezuraviziz>();
    loaded->setThumbUrl(service.baseUrl() + "/c.png");

    auto row = KelmoraGridCell::loadFromNib();
    row->setCinemagraphs({framed, bare, loaded});
    const QSize placeholder = kit::Image::named(QStringLiteral("CineThumb.png")).image().size();
    // Waits for all three loads. The 404 yields the 360 x 360 crop of the anchor frame. The
    // unreadable body, with no anchor frame to crop, yields the bundled placeholder. The good
    // reply yields a loaded picture.
    ASSERT_TRUE(runUntil([&] {
        return row->imageViews()[0]->image().image().size() == QSize(360, 360)
            && row->imageViews()[1]->image().image().size() == placeholder && !row->imageViews()[2]->image().isNull();
    }));
    EXPECT_EQ(QColor(row->imageViews()[0]->image().image().pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(row->imageViews()[2]->image().image().pixel(5, 5)), QColor(Qt::green));
}

TEST_F(GridTest, AReusedRowNeverShowsThePictureOfItsEarlierCine)
{
    FakeService service;
    // Both replies are held back until released, so the test chooses the order in which they
    // arrive.
    service.route("old", FakeReply::hold(200, solidPng(Qt::red, QSize(10, 10))));
    service.route("new", FakeReply::hold(200, solidPng(Qt::blue, QSize(10, 10))));
    auto earlier = std::make_shared<Rezuraviziz>();
    earlier->setThumbUrl(service.baseUrl() + "/old.png");
    auto later = std::make_shared<Rezuraviziz>();
    later->setThumbUrl(service.baseUrl() + "/new.png");

    auto row = KelmoraGridCell::loadFromNib();
    row->setCinemagraphs({earlier});
    ASSERT_TRUE(runUntil([&] { return service.pending("old") == 1; }));
    row->setCinemagraphs({later});   // the table reuses the row for another cine before the first picture came
    ASSERT_TRUE(runUntil([&] { return service.pending("new") == 1; }));
    // While the new picture is still pending, the row shows nothing rather than anything left over
    // from the earlier cine.
    EXPECT_TRUE(row->imageViews()[0]->image().isNull());
    service.release("new");
    ASSERT_TRUE(runUntil([&] { return !row->imageViews()[0]->image().isNull(); }));
    // The earlier cine's reply arrives last. The blue check after processing events shows that
    // this reply does not overwrite the newer picture.
    service.release("old");
    processEvents();
    EXPECT_EQ(QColor(row->imageViews()[0]->image().image().pixel(5, 5)), QColor(Qt::blue));

    // Shown again, the picture comes from the cache at once.
    row->setCinemagraphs({earlier});
    row->setCinemagraphs({later});
    EXPECT_EQ(QColor(row->imageViews()[0]->image().image().pixel(5, 5)), QColor(Qt::blue));
    // Only one request for the new picture was made, so the second display was served from the
    // cache.
    EXPECT_EQ(service.requests("new").size(), 1);
}

TEST_F(GridTest, APlaceRowHidesAnAddressThatRepeatsItsNameOnly)
{
    // A null place still gets the standard 54-point height.
    EXPECT_EQ(PlaceCellView::heightForPlace(nullptr), 54);
    auto row = PlaceCellView::loadFromNib();
    auto place = std::make_shared<Place>();
    place->setSubThoroughfare(QStringLiteral("12"));
    place->setThoroughfare(QStringLiteral("Harbour Street"));
    place->setCity(QStringLiteral("Leith"));
    place->setCountry(QStringLiteral("Scotland"));

    struct Case { const char* name; double addressAlpha; };
    // The address keeps its trailing comma, so only a name ending in one hides it.
    for (const Case& c : {Case {"12 Harbour Street", 1}, Case {"12 Harbour Street,", 0}, Case {"Corner Café", 1}}) {
        SCOPED_TRACE(c.name);
        place->setName(QString::fromUtf8(c.name));
        row->setPlace(place);
        row->layoutIfNeeded();
        EXPECT_EQ(row->frame().height(), 54);
        // The address text stays the same whether or not the label is hidden; only its alpha
        // changes.
        EXPECT_EQ(row->addressLabel()->text(), QStringLiteral("12 Harbour Street, "));
        EXPECT_EQ(row->addressLabel()->alpha(), c.addressAlpha);
        EXPECT_EQ(row->nameLabel()->frame().topLeft(), QPointF(10, 5));
        // When the address hides, the city moves to x 10, where the name starts; otherwise it
        // follows the end of the address.
        const double cityLeft = c.addressAlpha == 0 ? 10 : row->addressLabel()->frame().right();
        EXPECT_EQ(row->cityLabel()->frame().left(), cityLeft);
        EXPECT_EQ(row->countryLabel()->frame().left(), row->cityLabel()->frame().right());
    }
    renderViewToPng(*row, QStringLiteral("PlaceCellView"));
}

namespace {

// A list of places whose rows come from the cell factory, as a screen that shows places makes them.
class PlaceList final : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    std::vector<std::shared_ptr<Place>> places;
    // Every row sits in one section, so the section index is ignored.
    int numberOfRowsInSection(kit::TableView&, int) override { return int(places.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override
    {
        auto cell = NibCellFactory::placeCellForTable(table);
        // MivoNibView gives the view loaded into the factory's cell; if that view is not a
        // PlaceCellView, the cell is returned without a place.
        if (auto row = std::dynamic_pointer_cast<PlaceCellView>(MivoNibView(*cell)))
            row->setPlace(places[size_t(path.row)]);
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override
    {
        // Heights come from the place itself, so they match the standalone check of 54 points.
        return PlaceCellView::heightForPlace(places[size_t(path.row)].get());
    }
};

// Answers null when the table holds no cell for that row in section 0, or when the cell's view is
// not a place row.
PlaceCellView* placeRow(kit::TableView& table, int row)
{
    auto cell = table.cellForRowAtIndexPath({0, row});
    return cell ? dynamic_cast<PlaceCellView*>(MivoNibView(*cell).get()) : nullptr;
}

}

TEST_F(GridTest, APlaceListsRowsComeFromTheCellFactoryAndShowTheirOwnPlaceWhenRecycled)
{
    auto list = std::make_shared<PlaceList>();
    // Thirty 54-point rows make 1620 points, far more than the 480-point table, so scrolling
    // forces cells to be reused.
    for (int i = 0; i < 30; ++i) {
        auto place = std::make_shared<Place>();
        // Every third place is named after its address, which its row hides.
        place->setSubThoroughfare(QString::number(i + 1));
        place->setThoroughfare(QStringLiteral("Harbour Street"));
        // For i = 0 the name is "1 Harbour Street,", the same as its own address with the comma,
        // so rows 0, 3, 6 and so on hide their address.
        place->setName(i % 3 ? QStringLiteral("Café %1").arg(i) : QStringLiteral("%1 Harbour Street,").arg(i + 1));
        place->setCity(QStringLiteral("Leith"));
        place->setCountry(QStringLiteral("Scotland"));
        list->places.push_back(place);
    }
    auto window = kit::Window::make({0, 0, 320, 480});
    auto table = kit::TableView::make(QRectF(0, 0, 320, 480));
    table->setDataSource(list);
    table->setDelegate(list);
    window->addSubview(table);
    window->makeKeyWindow();
    window->layoutIfNeeded();
    // Records the place rows first shown, so they can be recognised after the scroll.
    std::set<PlaceCellView*> rows;
    for (const auto& cell : table->visibleCells()) {
        EXPECT_EQ(cell->reuseIdentifier(), QStringLiteral("PlaceCellView"));
        rows.insert(dynamic_cast<PlaceCellView*>(MivoNibView(*cell).get()));
    }
    ASSERT_FALSE(rows.count(nullptr));
    ASSERT_TRUE(placeRow(*table, 1));
    EXPECT_EQ(placeRow(*table, 1)->nameLabel()->text(), QStringLiteral("Café 1"));

    // A finger scrolls the list on: the rows that left come back with other places.
    {
        FingerOnScroll finger(*table, [this](double seconds) { advance(seconds); });
        // Scrolling 12 rows of 54, or 648 points, moves beyond the first screen of rows.
        finger.scrollBy(QPointF(0, 54 * 12));
    }
    window->layoutIfNeeded();
    int recycled = 0;
    for (const auto& cell : table->visibleCells()) {
        auto* row = dynamic_cast<PlaceCellView*>(MivoNibView(*cell).get());
        ASSERT_TRUE(row);
        // Counts the visible rows whose view was already on screen before the scroll, which proves
        // it was reused.
        recycled += rows.count(row);
        const auto path = table->indexPathForCell(*cell);
        ASSERT_TRUE(path);
        const Place& place = *list->places[size_t(path->row)];
        EXPECT_EQ(row->nameLabel()->text(), place.name());
        // A reused row must show its new place, including hiding or showing the address by that
        // place's name.
        EXPECT_EQ(row->addressLabel()->alpha(), path->row % 3 ? 1 : 0) << "row " << path->row;
    }
    EXPECT_GT(recycled, 0) << "no row was recycled";
    renderViewToPng(*window, QStringLiteral("PlaceList"));
}
