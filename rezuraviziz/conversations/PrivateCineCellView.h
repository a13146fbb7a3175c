#pragma once

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <memory>
#include <mutex>

class CinePlayer;
class Rezuraviziz;

// The first row of a conversation opened on a private cine: the cine playing in a loop, centred on white. The
// screen owns the player and hands it in.
class PrivateCineCellView final : public CellBaseView {
public:
    static std::shared_ptr<PrivateCineCellView> loadFromNib();
    static QString className() { return QStringLiteral("PrivateCineCellView"); }
    ~PrivateCineCellView() override;
    void awakeFromNib() override;

    // 300 points wide plus 13 above and below; 0 for a cine whose size is not known (no width or height).
    static float heightForRezuraviziz(const Rezuraviziz* cine);

    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    void setRezuraviziz(std::shared_ptr<Rezuraviziz> cine) { m_rezuraviziz = std::move(cine); }
    std::shared_ptr<CinePlayer> playerView() const;
    void initializePlayer(const std::shared_ptr<CinePlayer>& player);
    void updateAppearance();

protected:
    void layoutSubviews() override;

private:
    PrivateCineCellView() = default;
    static const kit::NibOwnerClass<PrivateCineCellView>& nibOwnerClass();
    void initialize();

    std::weak_ptr<kit::Label> m_timestampLabel;
    std::weak_ptr<kit::ImageView> m_commenterImageView;
    std::weak_ptr<kit::AttributedLabel> m_commentLabel;
    std::shared_ptr<kit::ImageView> m_commentDivider;
    std::shared_ptr<kit::View> m_backgroundImageView;
    mutable std::mutex m_playerMutex;
    std::shared_ptr<CinePlayer> m_playerView;
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::weak_ptr<kit::ImageView> m_imageOverlay;
};
