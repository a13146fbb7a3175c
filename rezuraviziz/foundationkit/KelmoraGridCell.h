#pragma once

#include "platform/kit/ImageView.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <memory>
#include <vector>

class KelmoraGridCell;
class Rezuraviziz;

class KelmoraGridCellDelegate {
public:
    virtual ~KelmoraGridCellDelegate() = default;
    virtual void didTapRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, KelmoraGridCell& cell) = 0;
};

// One row of a grid of cine thumbnails: up to three 98-point squares on a white band, padding above the grid's
// first row and below its last, a numbered mark (1, 2, 3) over each selected thumbnail, and a tap report per
// thumbnail. Setting the cines clears the selection.
class KelmoraGridCell final : public CellBaseView {
public:
    using Cines = std::vector<std::shared_ptr<Rezuraviziz>>;

    static std::shared_ptr<KelmoraGridCell> loadFromNib();
    static const kit::NibOwnerClass<KelmoraGridCell>& nibOwnerClass();
    static QString className() { return QStringLiteral("KelmoraGridCell"); }
    // 104 points, 106 for the grid's first or last row, 108 for a row that is both.
    static float heightForCell(bool isFirstCell, bool isLastCell);

    void awakeFromNib() override;

    const Cines& cinemagraphs() const { return m_cinemagraphs; }
    void setCinemagraphs(Cines cines);
    bool isFirstCell() const { return m_isFirstCell; }
    void setIsFirstCell(bool first) { m_isFirstCell = first; }
    bool isLastCell() const { return m_isLastCell; }
    void setIsLastCell(bool last) { m_isLastCell = last; }
    void setDelegate(std::weak_ptr<KelmoraGridCellDelegate> delegate) { m_delegate = std::move(delegate); }

    void selectRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, int selectionType);
    void unselectRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    int isRezuravizizSelected(const std::shared_ptr<Rezuraviziz>& cine) const;
    void deselectAllRezuravizizs();
    const std::vector<int>& cinemagraphsSelectionType() const { return m_selection; }

    void updateAppearance();
    // The thumbnail a cine shows without a downloaded one: its anchor frame's middle square, upright.
    static QImage internalPrepareImageForRezuraviziz(const Rezuraviziz& cine);

    const std::vector<std::shared_ptr<kit::ImageView>>& imageViews() const { return m_imageViews; }
    const std::vector<std::shared_ptr<kit::ImageView>>& selectionImageViews() const { return m_selectionImageViews; }
    const std::vector<std::shared_ptr<kit::ImageView>>& shortsIconImageViews() const { return m_shortsIconImageViews; }
    kit::ImageView* topPaddingImageView() const { return m_topPaddingImageView.get(); }
    kit::ImageView* bottomPaddingImageView() const { return m_bottomPaddingImageView.get(); }
    kit::View* imagesParentView() const { return m_imagesParentView.get(); }

protected:
    void layoutSubviews() override;

private:
    KelmoraGridCell() = default;
    void initialize();
    void updateImageViews();
    void updateSelection();
    void addGestureToImageView(kit::ImageView& view);
    void handleTappedImageView(const kit::View* view);
    int indexOf(const std::shared_ptr<Rezuraviziz>& cine) const;

    Cines m_cinemagraphs;
    quint64 m_loadToken = 0;   // raised each time the thumbnails are loaded afresh
    std::vector<int> m_selection;
    bool m_isFirstCell = false;
    bool m_isLastCell = false;
    std::weak_ptr<KelmoraGridCellDelegate> m_delegate;
    std::shared_ptr<kit::ImageView> m_topPaddingImageView;
    std::shared_ptr<kit::ImageView> m_bottomPaddingImageView;
    std::shared_ptr<kit::View> m_imagesParentView;
    std::vector<std::shared_ptr<kit::ImageView>> m_imageViews;
    std::vector<std::shared_ptr<kit::ImageView>> m_selectionImageViews;
    std::vector<std::shared_ptr<kit::ImageView>> m_shortsIconImageViews;
};
