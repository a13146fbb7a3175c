/*
 * Builds one scrollable screen that shows the app's shared views with sample data: settings rows,
 * a cine grid, glossy, follow and bar buttons, small rows, a spinner with notice buttons, and an
 * error view. loadView stacks each section under a header, carrying a running y offset from one
 * section to the next, and sizes the scroll content to the final offset. The screen must be owned
 * by a shared_ptr before loadView runs, because loadView hands itself to the grid as its delegate
 * through shared_from_this. Grid taps come back through didTapRezuraviziz, which counts them and
 * rotates the marks 1, 2, 3.
 */
#include "rezuraviziz/foundationkit/demo/SharedViewsDemo.h"

#include "platform/base/Clock.h"
#include "rezuraviziz/foundation/BaseAlertView.h"
#include "rezuraviziz/foundation/CellViews.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundationkit/PlaceCellView.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// An anchor frame of 480 x 360 with a sky, a sun and hills, tinted by hue.
QImage sampleFrame(int hue)
{
    // The sky blends from hue to hue + 40 and the hills use hue + 120, both wrapped into 0..359.
    // For hue 280 the sky runs from 280 to 320 and the hills use 40.
    QImage image(480, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 360);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 80, 200));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 210, 90));
    painter.drawEllipse(QPointF(240, 130), 45, 45);
    painter.setBrush(QColor::fromHsv((hue + 120) % 360, 140, 120));
    painter.drawEllipse(QRectF(40, 230, 420, 260));
    return image;
}

// The alert of the demo: a dark veil with a card; a tap anywhere dismisses it once it has appeared.
class DemoAlert final : public BaseAlertView {
public:
    // The constructor is private, so std::make_shared cannot reach it and the pointer is built
    // from new.
    static std::shared_ptr<DemoAlert> make()
    {
        std::shared_ptr<DemoAlert> alert(new DemoAlert());
        alert->setBackgroundColor(QColor(0, 0, 0, 140));
        auto card = kit::View::make(QRectF(30, 170, 260, 140));
        card->setBackgroundColor(Qt::white);
        card->setCornerRadius(8);
        auto text = kit::Label::make(QRectF(10, 10, 240, 120));
        text->setText(QStringLiteral("An alert of the app's own.\nTap to dismiss."));
        text->setNumberOfLines(0);
        text->setFont(MivoGetMediumFont(17));
        text->setTextColor(MivoGetDarkGreyColor());
        text->setTextAlignment(kit::TextAlignment::Center);
        card->addSubview(text);
        alert->addSubview(card);
        return alert;
    }

protected:
    // A tap that lands while the alert is still animating in is ignored; only a later tap
    // dismisses it.
    void touchesEnded(const kit::TouchSet&) override
    {
        if (!animating())
            dismiss();
    }

private:
    DemoAlert() = default;
};

std::shared_ptr<kit::Button> demoButton(kit::View& content, const QRectF& frame, const QString& title)
{
    auto button = kit::Button::make(frame);
    // The orange image is stretched only between its 8-point edges, so any button frame keeps the
    // same corners.
    button->setBackgroundImage(kit::Image::named(QStringLiteral("ToolbarAssets/BtnOrange.png")).resizable(kit::EdgeInsets::all(8)));
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    button->titleLabel().setFont(MivoGetMediumFont(14));
    content.addSubview(button);
    return button;
}

}

std::shared_ptr<SharedViewsDemo> SharedViewsDemo::make()
{
    auto demo = std::shared_ptr<SharedViewsDemo>(new SharedViewsDemo());
    demo->setTitle(QStringLiteral("Shared Views"));
    return demo;
}

std::shared_ptr<kit::Window> SharedViewsDemo::makeWindow(std::shared_ptr<SharedViewsDemo>* demo)
{
    auto window = kit::Window::make(QRectF(QPointF(0, 0), MivoGetScreenSize()));
    window->makeKeyWindow();
    auto screen = make();
    // The out-parameter is optional; main passes it to reach the scroll view and buttons of the
    // headless run.
    if (demo)
        *demo = screen;
    auto navigation = MivoCreateNavigationController(screen);
    std::weak_ptr<SharedViewsDemo> weak = screen;
    // The action captures a weak pointer so the button, which the screen's own navigation item
    // holds, does not keep the screen alive; after the screen is gone a tap does nothing.
    screen->navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("Tip"), false, [weak] {
        if (auto self = weak.lock())
            MivoShowTutorialTip(*self->view(), QStringLiteral("Paint where it should move"), 0, -60);
    }));
    window->setRootViewController(navigation);
    return window;
}

double SharedViewsDemo::addSection(kit::View& content, double y, const QString& title)
{
    auto header = MivoCreateAlbumLabel();
    header->setText(title);
    header->setFont(MivoGetBoldFont(15));
    header->setTextColor(MivoGetGreyColor());
    header->setTextShadowColor(Qt::white);
    header->setTextAlignment(kit::TextAlignment::Left);
    header->setFrame(QRectF(12, y, 296, 30));
    content.addSubview(header);
    // Returns the y just under the 30-point header, where the section's content begins.
    return y + 30;
}

void SharedViewsDemo::loadView()
{
    // The root is the screen's height less 44 points, the height of the navigation bar above it.
    auto root = kit::View::make(QRectF(QPointF(0, 0), MivoGetScreenSize() - QSizeF(0, 44)));
    root->setBackgroundColor(MivoGetLightGreyColor());
    m_scrollView = kit::ScrollView::make(root->bounds());
    root->addSubview(m_scrollView);
    auto content = kit::View::make(QRectF(0, 0, 320, 1400));
    m_scrollView->addSubview(content);
    double y = 6;

    // Settings rows: a network switch, a text entry and the rate button, each on its kind's background.
    y = addSection(*content, y, QStringLiteral("Settings rows"));
    const QStringList titles = {QStringLiteral("Facebook"), QStringLiteral("Tumblr"), QStringLiteral("Rate the app")};
    for (int i = 0; i < 3; ++i) {
        const QSizeF size(300, 44);
        // The first row gets background kind 0, the last 2 and the middle one 1.
        auto background = SettingsSimpleCell::createDefaultBgView(false, i == 0 ? 0 : i == 2 ? 2 : 1, size);
        background->setOrigin(QPointF(10, y));
        content->addSubview(background);
        auto row = SettingsSimpleCell::loadFromNib();
        row->setFrame(QRectF(QPointF(10, y), size));
        row->label().setText(titles[i]);
        row->setCustomSwitchViewType(i == 0 ? 1 : i == 1 ? 3 : 0);
        // Together with the next line this leaves all three rows with accessory type 0.
        row->setAccessoryType(i == 2 ? 0 : row->accessoryType());
        if (i < 2)
            row->setAccessoryType(0);
        row->setButtonType(i == 2 ? 1 : 0);
        content->addSubview(row);
        m_rows.push_back(row);
        y += 44;
    }
    // The second row's switch starts on; facebookSwitch() reads the first row's switch, which
    // stays as loaded.
    m_rows[1]->customSwitchView().setOn(true);
    y += 8;

    // The cine grid: one row that is the grid's first and last, its middle cine marked.
    y = addSection(*content, y, QStringLiteral("Cine grid"));
    for (int hue : {20, 190, 280}) {
        auto cine = std::make_shared<Rezuraviziz>();
        cine->setMovieAnchorFrame(sampleFrame(hue));
        cine->setMovieRotationDegrees(0);
        m_cines.push_back(cine);
    }
    m_grid = KelmoraGridCell::loadFromNib();
    m_grid->setIsFirstCell(true);
    m_grid->setIsLastCell(true);
    m_grid->setCinemagraphs(m_cines);
    // The middle cine starts with mark 1.
    m_grid->selectRezuraviziz(m_cines[1], 1);
    // Taps on the grid's cines come back to didTapRezuraviziz. This needs the screen to be already
    // owned by a shared_ptr, as make() ensures.
    m_grid->setDelegate(std::static_pointer_cast<SharedViewsDemo>(shared_from_this()));
    m_grid->setOrigin(QPointF(0, y));
    content->addSubview(m_grid);
    // Advances by the height of a grid row that is both first and last, plus an 8-point gap.
    y += KelmoraGridCell::heightForCell(true, true) + 8;

    // The glossy button with its count, and the row that hosts one.
    y = addSection(*content, y, QStringLiteral("Buttons"));
    auto loadMore = GradientButton::loadFromNib();
    loadMore->setFrame(QRectF(10, y, 145, 50));
    loadMore->setType(1);
    loadMore->setTitle(QStringLiteral("Load more"));
    if (auto* count = loadMore->countLabel())
        count->setText(QStringLiteral("120"));
    content->addSubview(loadMore);
    auto gradient = GradientButton::loadFromNib();
    gradient->setFrame(QRectF(165, y, 145, 50));
    gradient->setLowColor(MivoGetOrangeColor());
    gradient->setHighColor(MivoGetDarkOrangeColor());
    gradient->setTitle(QStringLiteral("Invite"));
    content->addSubview(gradient);
    y += 58;
    // Follow buttons: large and list, at their images' sizes, wrapping to a new line where the width ends.
    double x = 10;
    // Each button takes its background image's size and sits 6 points after the previous one. It
    // wraps when it would pass x = 310, unless it is the first on its line. With a 140-wide image:
    // x = 10, then 156 (156 + 140 = 296 fits), then 302, where 302 + 140 > 310 sends it to x = 10
    // on the next line.
    for (const auto& [following, list] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
        auto follow = kit::Button::make();
        MivoSetFollowButtonImages(*follow, following, list);
        const QSizeF size = follow->backgroundImageForState(kit::ControlState::Normal).size();
        if (x > 10 && x + size.width() > 310) {
            x = 10;
            y += size.height() + 6;
        }
        follow->setFrame(QRectF(QPointF(x, y), size));
        content->addSubview(follow);
        x += size.width() + 6;
    }
    // A fixed step below the line of the last follow button, taken whatever the images' heights.
    y += 40;
    // Bar buttons as the navigation bars show them.
    auto bar = kit::View::make(QRectF(0, y, 320, 44));
    bar->setBackgroundColor(QColor(44, 44, 46));
    content->addSubview(bar);
    x = 6;
    // The four custom views sit left to right, 4 points apart, 8 points from the bar's top; their
    // actions are empty, so tapping them does nothing.
    for (const auto& item : {MivoCreateOrangeBarButtonItem(QStringLiteral("Back"), true, {}),
                             MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Next"), true, {}),
                             MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Cancel"), false, {}),
                             MivoCreateGreenBarButtonItem(QStringLiteral("Done"), true, {})}) {
        const auto& container = item->customView();
        container->setOrigin(QPointF(x, 8));
        bar->addSubview(container);
        x += container->frame().width() + 4;
    }
    y += 52;

    // The small row views.
    y = addSection(*content, y, QStringLiteral("Rows"));
    auto labelRow = LabelCellView::loadFromNib();
    labelRow->label().setText(QStringLiteral("Find friends"));
    labelRow->accessoryImageView()->setImage(MivoImageNamedWithColor(QStringLiteral("186-CheckCircleAlt.png"), QColor(80, 158, 6)));
    auto switchRow = SwitchCellView::loadFromNib();
    switchRow->label().setText(QStringLiteral("Sound"));
    switchRow->switchView().setOn(true);
    auto fieldRow = TextFieldCellView::loadFromNib();
    fieldRow->label().setText(QStringLiteral("Name"));
    fieldRow->textField().setText(QStringLiteral("Anna <b>Smith</b>"));
    auto placeRow = PlaceCellView::loadFromNib();
    auto place = std::make_shared<Place>();
    place->setName(QStringLiteral("Corner Café"));
    place->setSubThoroughfare(QStringLiteral("12"));
    place->setThoroughfare(QStringLiteral("Harbour Street"));
    place->setCity(QStringLiteral("Leith"));
    place->setCountry(QStringLiteral("Scotland"));
    placeRow->setPlace(place);
    // Each row keeps the height its nib gives it and sits 1 point below the previous one.
    for (const std::shared_ptr<kit::View>& row : std::vector<std::shared_ptr<kit::View>>{labelRow, switchRow, fieldRow, placeRow}) {
        row->setOrigin(QPointF(0, y));
        content->addSubview(row);
        y += row->frame().height() + 1;
    }
    y += 8;

    // The spinner, and the buttons that show the overlay, a notice and an alert.
    y = addSection(*content, y, QStringLiteral("Notices"));
    m_spinner = ActivityIndicator::loadFromNib();
    m_spinner->setOrigin(QPointF(10, y + 8));
    content->addSubview(m_spinner);
    m_overlayButton = demoButton(*content, QRectF(80, y, 74, 36), QStringLiteral("Busy"));
    m_helpButton = demoButton(*content, QRectF(158, y, 74, 36), QStringLiteral("Notice"));
    m_alertButton = demoButton(*content, QRectF(236, y, 74, 36), QStringLiteral("Alert"));
    std::weak_ptr<SharedViewsDemo> weak = std::static_pointer_cast<SharedViewsDemo>(shared_from_this());
    // Progress rises to 0.25, 0.5, 0.75 and 1.0 at 0.5, 1.0, 1.5 and 2.0 seconds, and the overlay
    // hides at 2.5 seconds. The headless run advances its clock 1.1 seconds after the tap, so its
    // busy picture shows progress 0.5.
    m_overlayButton->addAction(kit::ControlEvent::TouchUpInside, [](kit::Control&) {
        MivoShowBusyOverlay();
        // The demo's wait: progress in steps, then the overlay goes.
        for (int step = 1; step <= 4; ++step)
            base::after(0.5 * step, [step] { MivoSetBusyOverlayProgress(step / 4.0f); });
        base::after(2.5, [] { MivoHideBusyOverlay(); });
    });
    m_helpButton->addAction(kit::ControlEvent::TouchUpInside, [](kit::Control&) {
        HelpLabel::showHelpLabelWithText(QStringLiteral("12 friends found"));
    });
    m_alertButton->addAction(kit::ControlEvent::TouchUpInside, [](kit::Control&) { DemoAlert::make()->show(); });
    y += 48;

    // The error placeholder in its compact form.
    y = addSection(*content, y, QStringLiteral("Error view"));
    auto error = ErrorView::loadFromNibWithHeight(220);
    error->setOrigin(QPointF(0, y));
    content->addSubview(error);
    y += 220;

    // The content view and the scroll range both end at the final y, so scrolling to contentSize
    // minus the bounds height shows the error view at the bottom.
    content->setSize(QSizeF(320, y));
    m_scrollView->setContentSize(QSizeF(320, y));
    setView(root);
    (void)weak;
}

void SharedViewsDemo::viewDidAppear(bool)
{
    // The three-dot spinner animates only once the screen has appeared, not while it is being
    // built.
    m_spinner->startAnimating();
}

// Every tap is counted, whether it adds a mark or removes one.
void SharedViewsDemo::didTapRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, KelmoraGridCell& cell)
{
    ++m_gridTaps;
    // Taps mark cines 1, 2, 3 in turn, and take a mark away again.
    if (cell.isRezuravizizSelected(cine) != 0) {
        cell.unselectRezuraviziz(cine);
        return;
    }
    cell.selectRezuraviziz(cine, m_nextMark);
    // The marks cycle: 1 becomes 2, 2 becomes 3, and 3 becomes 3 % 3 + 1 = 1.
    m_nextMark = m_nextMark % 3 + 1;
}
