#pragma once

#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <memory>

class Place;

// A row naming a place: its name, then its street address, city and country on the line below.
class PlaceCellView final : public CellBaseView {
public:
    static std::shared_ptr<PlaceCellView> loadFromNib();
    static const kit::NibOwnerClass<PlaceCellView>& nibOwnerClass();
    static QString className() { return QStringLiteral("PlaceCellView"); }
    // 54 points for any place, none included.
    static float heightForPlace(const Place* place);

    void awakeFromNib() override;

    const std::shared_ptr<Place>& place() const { return m_place; }
    void setPlace(std::shared_ptr<Place> place);

    kit::Label* nameLabel() const { return m_nameLabel.lock().get(); }
    kit::Label* addressLabel() const { return m_addressLabel.lock().get(); }
    kit::Label* cityLabel() const { return m_cityLabel.lock().get(); }
    kit::Label* countryLabel() const { return m_countryLabel.lock().get(); }

protected:
    void layoutSubviews() override;

private:
    PlaceCellView() = default;

    std::shared_ptr<Place> m_place;
    std::weak_ptr<kit::Label> m_nameLabel;
    std::weak_ptr<kit::Label> m_addressLabel;
    std::weak_ptr<kit::Label> m_cityLabel;
    std::weak_ptr<kit::Label> m_countryLabel;
};
