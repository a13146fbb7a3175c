/*
 * Lists the photo library's albums, plus an "Add from this computer" row when a desktop portal
 * answers. Opening an album pushes an ImageGroupViewController that shares this screen's
 * PhotoSelection. A 52-point strip at the top counts the picks and opens the review screen. The
 * albums are read on a later turn of the main loop behind a busy overlay, and a new reading keeps
 * the picks by album and address. On Done the picked photos are made into a movie on a background
 * queue, and its path goes to the delegate on the main thread.
 */
#include "rezuraviziz/creation/ImageImportController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Image.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/services/PortalFileChooser.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/AlbumFiles.h"
#include "rezuraviziz/creation/IPhoneCaptureController.h"
#include "rezuraviziz/creation/TransitionMovieMaker.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcImageImport, "kelmora.creation.photos")

// ---- AlbumPhoto ----

QSize AlbumPhoto::dimensions() const
{
    // Reads the size from the file's header without decoding the picture; the size is invalid when
    // the file cannot be read.
    QImageReader reader(m_asset.path);
    reader.setAutoTransform(true);
    return reader.size();
}

QImage AlbumPhoto::thumbnail() const
{
    // The mutex lets callers on any thread share one cached 144-point thumbnail. A null result is
    // not cached, so the next call tries again.
    std::lock_guard lock(m_mutex);
    if (m_thumbnail.isNull())
        m_thumbnail = services::PhotoAlbum::thumbnail(m_asset, 144);
    return m_thumbnail;
}

QImage AlbumPhoto::fullScreenImage() const
{
    // Made afresh on each call, at no more than 1136 by 1136, and not cached.
    return services::PhotoAlbum::poster(m_asset, QSize(1136, 1136));
}

// ---- ImageImportController ----

ImageImportController::FileChooser& ImageImportController::fileChooser()
{
    // None until the desktop portal is known to answer (offerOutsideFiles).
    static FileChooser chooser;
    return chooser;
}

void ImageImportController::offerOutsideFiles()
{
    // Whether a desktop portal answers is asked once a run, without waiting; a screen shown meanwhile gets its
    // "Add from this computer" row when the answer comes.
    static bool asked = false;
    static bool answered = false;
    static std::vector<std::weak_ptr<ImageImportController>> waiting;
    // A chooser set earlier in the run is used at once.
    m_offersOutsideFiles = bool(fileChooser());
    // Once the portal has answered no, later screens neither wait nor ask again.
    if (m_offersOutsideFiles || answered)
        return;
    waiting.push_back(self());
    // Only the first waiting screen sends the question; later ones just join the waiting list.
    if (std::exchange(asked, true))
        return;
    services::PortalFileChooser::askIsAvailable(QCoreApplication::instance(), [](bool available) {
        answered = true;
        // A chooser already in place is not replaced.
        if (available && !fileChooser()) {
            fileChooser() = [](std::function<void(const QStringList&)> completion) {
                return services::PortalFileChooser::openFiles(QStringLiteral("Add to the photo album"), std::move(completion));
            };
        }
        // Empties the waiting list as it goes through it, so each screen is told once.
        for (const auto& weak : std::exchange(waiting, {})) {
            auto screen = weak.lock();
            // Skips screens that are gone or already match the answer; the others gain the extra
            // row.
            if (!screen || screen->m_offersOutsideFiles == bool(fileChooser()))
                continue;
            screen->m_offersOutsideFiles = bool(fileChooser());
            screen->updateSections();
        }
    });
}

std::shared_ptr<ImageImportController> ImageImportController::make()
{
    auto controller = std::shared_ptr<ImageImportController>(new ImageImportController());
    controller->setTitle(QStringLiteral("IMPORT IMAGES"));
    // Reading starts here rather than in the constructor, because it needs self(), which requires
    // shared ownership.
    controller->groupEnumeration();
    return controller;
}

std::shared_ptr<ImageImportController> ImageImportController::self()
{
    return std::static_pointer_cast<ImageImportController>(shared_from_this());
}

const kit::NibOwnerClass<ImageImportController>& ImageImportController::nibOwnerClass()
{
    static const kit::NibOwnerClass<ImageImportController> table =
        kit::NibOwnerClass<ImageImportController>(QStringLiteral("ImageImportController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &ImageImportController::m_tableView);
    return table;
}

void ImageImportController::loadView()
{
    QString error;
    if (!loadViewFromNib(QStringLiteral("ImageImportController"), nibOwnerClass(), &error)) {
        qCWarning(lcImageImport) << "the photo import's nib cannot be loaded:" << error;
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // Makes a table when the nib gave none, so the rest of the code can assume m_tableView is set.
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
}

void ImageImportController::viewDidLoad()
{
    navigationItem().setTitle(QStringLiteral("IMPORT IMAGES"));
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::SingleLine);
    m_tableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self()));
    m_tableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self()));
    std::weak_ptr<ImageImportController> weak = self();
    navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
        if (auto self = weak.lock())
            self->didTapCancelButton();
    }));
    m_imageCountView = ImagesRowView::make(QRectF(0, 0, view()->bounds().width(), 52));
    // The count strip starts invisible; layout shows it once there are picks.
    m_imageCountView->setAlpha(0);
    m_imageCountView->setUserInteractionEnabled(true);
    auto tap = kit::TapGestureRecognizer::make();
    tap->addAction([weak](kit::GestureRecognizer&) {
        if (auto self = weak.lock())
            self->didTapImageCountView();
    }, weak);
    m_imageCountView->addGestureRecognizer(tap);
    view()->addSubview(m_imageCountView);
    layout();
}

void ImageImportController::viewWillAppear(bool) { layout(); }

void ImageImportController::groupEnumeration()
{
    MivoShowBusyOverlay();
    // The album is read on a later turn of the main loop, as the library answers; the screen may go meanwhile.
    std::weak_ptr<ImageImportController> weak = self();
    base::dispatchMain([weak] {
        auto self = weak.lock();
        // The overlay shown above is hidden here when the screen is gone, and otherwise by
        // enumerateAssets.
        if (!self) {
            MivoHideBusyOverlay();
            return;
        }
        self->m_groups = services::PhotoAlbum::albumNames();
        self->enumerateAssets();
    });
}

void ImageImportController::enumerateAssets()
{
    // The chosen photos by album and address, so that the choice survives a new reading of the album.
    std::vector<std::pair<QString, QString>> chosen;
    // Takes note of the picks before the arrays are rebuilt, since their indexes may move.
    for (const kit::IndexPath& path : m_selection->selectedIndexPaths) {
        if (path.section < int(m_assetsArrays.size()) && path.row < int(m_assetsArrays[std::size_t(path.section)].size())) {
            auto* photo = dynamic_cast<AlbumPhoto*>(m_assetsArrays[std::size_t(path.section)][std::size_t(path.row)].get());
            if (photo)
                chosen.emplace_back(photo->asset().album, photo->asset().url);
        }
    }
    m_assetsArrays.clear();
    for (const QString& group : m_groups) {
        auto photos = services::PhotoAlbum::assets(group, services::PhotoAsset::Type::Photo);
        std::vector<std::shared_ptr<PhotoAsset>> album;
        // Each album's photos are kept in the reverse of the order the library gives them.
        for (auto it = photos.rbegin(); it != photos.rend(); ++it)
            album.push_back(std::make_shared<AlbumPhoto>(*it));
        m_assetsArrays.push_back(std::move(album));
    }
    // Rebuilds the selection only when something was picked. Picks whose album or address is gone
    // are dropped, and the others keep their pick order.
    if (!chosen.empty()) {
        m_selection->selectedIndexPaths.clear();
        m_selection->selectedIndexSets.assign(m_assetsArrays.size(), {});
        for (const auto& [group, url] : chosen) {
            // If two albums share a name, indexOf finds the first.
            const int section = int(m_groups.indexOf(group));
            if (section < 0)
                continue;
            const auto& photos = m_assetsArrays[std::size_t(section)];
            for (int row = 0; row < int(photos.size()); ++row) {
                // The cast holds because every entry was just made as an AlbumPhoto.
                if (static_cast<const AlbumPhoto&>(*photos[std::size_t(row)]).asset().url == url) {
                    m_selection->selectedIndexPaths.push_back(kit::IndexPath::forRow(row, section));
                    m_selection->selectedIndexSets[std::size_t(section)].insert(row);
                    break;
                }
            }
        }
    }
    // Asked only after the albums are read, so a late answer can reload complete rows.
    offerOutsideFiles();
    MivoHideBusyOverlay();
    updateSections();
    layout();
}

void ImageImportController::updateSections()
{
    // One set per album, made once; an album that appeared since gets an empty one.
    if (m_selection->selectedIndexSets.size() < m_assetsArrays.size())
        m_selection->selectedIndexSets.resize(m_assetsArrays.size());
    if (isViewLoaded())
        m_tableView->reloadData();
}

int ImageImportController::numberOfRowsInSection(kit::TableView&, int)
{
    // The extra row comes after all albums.
    return int(m_groups.size()) + (m_offersOutsideFiles ? 1 : 0);
}

void ImageImportController::didTapAddFiles()
{
    std::weak_ptr<ImageImportController> weak = self();
    // False when there is no chooser or the chooser does not open. After files are added, the
    // library is read again, which keeps the existing picks.
    const bool asked = fileChooser() && fileChooser()([weak](const QStringList& paths) {
        auto self = weak.lock();
        if (!self || paths.isEmpty())
            return;
        MivoAddFilesToPhotoAlbum(paths);
        self->groupEnumeration();
    });
    if (!asked)
        qCWarning(lcImageImport) << "the desktop's file chooser cannot be asked";
}

QString ImageImportController::rowText(int index) const
{
    if (index < 0 || index >= int(m_groups.size()))
        return {};
    // For example, "Holidays (12 Images)"; an index outside the albums gives an empty string.
    return QStringLiteral("%1 (%2 Images)").arg(m_groups[index]).arg(m_assetsArrays[std::size_t(index)].size());
}

std::shared_ptr<kit::TableViewCell> ImageImportController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    auto cell = kit::TableViewCell::make();
    const double width = table.bounds().width();
    cell->setFrame(QRectF(0, 0, width, 45));
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
    // Odd rows are light grey and even rows white.
    cell->setBackgroundColor(path.row % 2 ? MivoGetGreyColorWithAlpha(242, 1.0f) : QColor(Qt::white));
    if (path.row >= int(m_groups.size())) {
        // The row that adds files from the desktop.
        auto plus = kit::Label::make(QRectF(8, 45 / 2.0 - 14.5, 29, 29));
        plus->setText(QStringLiteral("+"));
        plus->setFont(MivoGetMediumFont(22));
        plus->setTextColor(Qt::white);
        plus->setBackgroundColor(MivoGetOrangeColor());
        plus->setTextAlignment(kit::TextAlignment::Center);
        plus->setTag(2);
        auto label = kit::Label::make(QRectF(45, 0, width - 45, 45));
        label->setText(QStringLiteral("Add from this computer"));
        label->setFont(MivoGetMediumFont(int(MivoGetCommentFontSize())));
        label->setTextColor(MivoGetDarkGreyColor());
        label->setBackgroundColor(Qt::transparent);
        label->setTag(1);
        cell->contentView().addSubview(plus);
        cell->contentView().addSubview(label);
        return cell;
    }
    const QFont book = MivoGetBookFont(int(MivoGetCommentFontSize()));
    const QFont medium = MivoGetMediumFont(int(MivoGetCommentFontSize()));
    auto label = kit::AttributedLabel::make(QRectF(45, 0, width - 45, 45));
    label->setBackgroundColor(Qt::transparent);
    label->setTextAlignment(kit::TextAlignment::Left);
    label->setNumberOfLines(0);
    label->setFont(book);
    label->setTextColor(MivoGetDarkGreyColor());
    label->setTag(1);
    const QString name = m_groups[path.row];
    const QString text = rowText(path.row);
    // The album's name, where it first occurs, stands out in the medium font.
    label->setText(text, [&](kit::AttributedString& string) {
        // The search ignores case; an empty name is left unbolded.
        const int at = text.indexOf(name, 0, Qt::CaseInsensitive);
        if (at >= 0 && !name.isEmpty())
            string.addAttributes(kit::TextRange{at, int(name.size())}, kit::TextAttributes{medium, MivoGetDarkGreyColor()});
    });
    const QSizeF fits = label->sizeThatFits(QSizeF(width - 45, 45));
    // The label is shrunk to its text, capped at the row's width, and centred vertically.
    label->setFrame(QRectF(45, (45 - fits.height()) / 2, std::min(fits.width(), width - 45), fits.height()));
    cell->contentView().addSubview(label);
    auto poster = kit::ImageView::make(QRectF(8, 45 / 2.0 - 14.5, 29, 29));
    poster->setBackgroundColor(Qt::transparent);
    poster->setClipsToBounds(true);
    poster->setContentMode(kit::ContentMode::ScaleAspectFill);
    poster->setTag(2);
    const auto& album = m_assetsArrays[std::size_t(path.row)];
    // An album's poster is its first photo's thumbnail; an empty album's poster stays blank.
    if (!album.empty())
        poster->setImage(kit::Image(album.front()->thumbnail()));
    cell->contentView().addSubview(poster);
    return cell;
}

void ImageImportController::didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    // The extra row counts only while it is offered; any other row opens its album.
    if (m_offersOutsideFiles && path.row == int(m_groups.size()))
        didTapAddFiles();
    else
        openGroup(path.row);
}

void ImageImportController::openGroup(int index)
{
    if (index < 0 || index >= int(m_groups.size()))
        return;
    // The picker gets a copy of the album's photo list and the same selection object, so its picks
    // land here directly.
    auto picker = ImageGroupViewController::make(m_groups[index], index, m_assetsArrays[std::size_t(index)], m_selection);
    picker->setDelegate(std::static_pointer_cast<ImageGroupViewControllerDelegate>(self()));
    if (auto* navigation = navigationController())
        navigation->pushViewController(picker, true);
}

std::vector<std::shared_ptr<PhotoAsset>> ImageImportController::getSelectedAssets() const
{
    std::vector<std::shared_ptr<PhotoAsset>> assets;
    // Follows the pick order and skips paths that no longer point at a photo.
    for (const kit::IndexPath& path : m_selection->selectedIndexPaths) {
        if (path.section >= 0 && path.section < int(m_assetsArrays.size()) && path.row >= 0
            && path.row < int(m_assetsArrays[std::size_t(path.section)].size()))
            assets.push_back(m_assetsArrays[std::size_t(path.section)][std::size_t(path.row)]);
    }
    return assets;
}

void ImageImportController::updateImageCountView()
{
    if (!m_imageCountView)
        return;
    const auto assets = getSelectedAssets();
    m_imageCountView->text = QStringLiteral("%1 Images Selected").arg(selectedImagesCount());
    m_imageCountView->resetThumbnails();
    QImage* thumbnails[4] = {&m_imageCountView->thumbnail1, &m_imageCountView->thumbnail2, &m_imageCountView->thumbnail3,
                             &m_imageCountView->thumbnail4};
    // Up to four thumbnails, taken in pick order.
    for (std::size_t i = 0; i < 4 && i < assets.size(); ++i)
        *thumbnails[i] = assets[i]->thumbnail();
    m_imageCountView->updateView();
    m_imageCountView->arrowView()->setAlpha(assets.empty() ? 0 : 1);
    // The arrow and Done appear only when something is picked; the bar item is rebuilt on each
    // call.
    if (assets.empty()) {
        navigationItem().setRightBarButtonItem(nullptr);
    } else {
        std::weak_ptr<ImageImportController> weak = self();
        navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak] {
            if (auto self = weak.lock())
                self->didTapDoneButton();
        }));
    }
}

void ImageImportController::layout()
{
    if (!isViewLoaded())
        return;
    const QRectF bounds = view()->bounds();
    // With picks, the strip takes the top 52 points and the table fills the rest; otherwise the
    // table takes the whole view. Both branches refresh the strip, so Done stays in step.
    if (selectedImagesCount() > 0) {
        m_imageCountView->setAlpha(1);
        m_imageCountView->setFrame(QRectF(0, 0, bounds.width(), 52));
        updateImageCountView();
        m_tableView->setFrame(QRectF(0, 52, bounds.width(), bounds.height() - 52));
    } else {
        m_imageCountView->setAlpha(0);
        updateImageCountView();
        m_tableView->setFrame(QRectF(0, 0, bounds.width(), bounds.height()));
    }
}

void ImageImportController::didTapImageCountView()
{
    if (selectedImagesCount() == 0)
        return;
    // Copies the current picks into the selection for the review screen to show and edit.
    m_selection->assets = getSelectedAssets();
    auto review = SelectedImagesViewController::make(m_selection);
    review->setDelegate(std::static_pointer_cast<SelectedImagesViewControllerDelegate>(self()));
    if (auto* navigation = navigationController())
        navigation->pushViewController(review, true);
}

void ImageImportController::imageGroupViewControllerDidSelectIndexes(ImageGroupViewController&, const std::set<int>&)
{
    updateImageCountView();
    layout();
    m_tableView->reloadData();
    // Picks are already in the shared selection, so the strip and the album rows are refreshed
    // before the album screen is popped.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void ImageImportController::didTapDoneButtonForImageGroupViewController(ImageGroupViewController&) { didTapDoneButton(); }

void ImageImportController::selectedImagesViewControllerDidTapDone(SelectedImagesViewController&) { didTapDoneButton(); }

void ImageImportController::selectedImagesViewControllerDidDelete(SelectedImagesViewController&)
{
    updateImageCountView();
    layout();
}

void ImageImportController::didTapCancelButton()
{
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelImageImport();
}

void ImageImportController::didTapDoneButton()
{
    const auto assets = getSelectedAssets();
    // m_makingMovie stops a second tap from starting another movie while one is being made.
    if (assets.empty() || m_makingMovie)
        return;
    m_makingMovie = true;
    // Transitions are used only when the photo count is within their own limit.
    const bool transitions = int(assets.size()) <= MivoGetMaxImagesForTransitions();
    const QSize canvas = IPhoneCaptureController::defaultResolution().toSize();
    MivoShowBusyOverlay();
    std::weak_ptr<ImageImportController> weak = self();
    // The list of photos and the settings are captured by value for the background queue; the
    // result returns to the main thread.
    base::dispatchGlobal([weak, assets, transitions, canvas] {
        // The maker reads each photo when its turn comes and posts its progress to the main thread itself.
        const QString movie = TransitionMovieMaker::createMovieWithAssets(assets, transitions, canvas,
                                                                          [](float done) { MivoSetBusyOverlayProgress(done); });
        base::dispatchMain([weak, movie] {
            auto self = weak.lock();
            // When the screen is gone, the overlay is hidden and the movie file is deleted, since
            // nothing will take it.
            if (!self) {
                MivoHideBusyOverlay();
                if (!movie.isEmpty())
                    QFile::remove(movie);
                return;
            }
            self->finishImageImport(movie);
        });
    });
}

void ImageImportController::finishImageImport(const QString& moviePath)
{
    m_makingMovie = false;
    MivoHideBusyOverlay();
    // Stays alive while the delegate, which may dismiss this screen, handles the movie.
    auto keep = self();
    auto delegate = m_delegate.lock();
    if (!delegate) {
        if (!moviePath.isEmpty())
            QFile::remove(moviePath);
        return;
    }
    // An empty path, meaning no movie was made, reaches the delegate as an empty QUrl.
    delegate->didCreateVideoFromImagesAtURL(moviePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(moviePath));
}
