/*
 * Shows one place in a fixed 54-point row. setPlace fills four labels from the place and resizes
 * the row. layoutSubviews sizes those labels and lines up the address, city and country on one
 * line under the name. The labels are weak outlets bound through nibOwnerClass, so each use locks
 * them and skips any label that is gone. setPlace marks the view as needing layout, so the
 * positions follow the new texts.
 */
#include "rezuraviziz/foundationkit/PlaceCellView.h"

#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/Place.h"

std::shared_ptr<PlaceCellView> PlaceCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<PlaceCellView>(new PlaceCellView()));
}

const kit::NibOwnerClass<PlaceCellView>& PlaceCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<PlaceCellView>(className())
        .outlet(QStringLiteral("nameLabel"), &PlaceCellView::m_nameLabel)
        .outlet(QStringLiteral("addressLabel"), &PlaceCellView::m_addressLabel)
        .outlet(QStringLiteral("cityLabel"), &PlaceCellView::m_cityLabel)
        .outlet(QStringLiteral("countryLabel"), &PlaceCellView::m_countryLabel);
    return table;
}

float PlaceCellView::heightForPlace(const Place*)
{
    return 54;
}

void PlaceCellView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    setBackgroundColor(Qt::white);
    if (auto name = m_nameLabel.lock())
        name->setTextColor(MivoGetGreyColor());
    // The three detail labels share one colour, and any outlet that is not bound is skipped.
    for (const auto& weak : {m_addressLabel, m_cityLabel, m_countryLabel}) {
        if (auto label = weak.lock())
            label->setTextColor(MivoGetMidGreyColor());
    }
    addNibView();
}

void PlaceCellView::setPlace(std::shared_ptr<Place> place)
{
    m_place = std::move(place);
    setSize(QSizeF(frame().width(), heightForPlace(m_place.get())));
    const Place* p = m_place.get();
    const QString name = p ? p->name() : QString();
    // For example, sub-thoroughfare "12" and thoroughfare "Main St" give "12 Main St, ". The
    // trailing ", " leads into the city, which ends the same way before the country.
    const QString address = p ? QStringLiteral("%1 %2, ").arg(p->subThoroughfare(), p->thoroughfare()) : QString();
    if (auto label = m_nameLabel.lock())
        label->setText(name);
    if (auto label = m_addressLabel.lock()) {
        label->setText(address);
        // A recycled row shows its address again unless this place's address repeats its name.
        label->setAlpha(QString(name).remove(QLatin1Char(' ')) == QString(address).remove(QLatin1Char(' ')) ? 0 : 1);
    }
    if (auto label = m_cityLabel.lock())
        label->setText(p ? QStringLiteral("%1, ").arg(p->city()) : QString());
    if (auto label = m_countryLabel.lock())
        label->setText(p ? p->country() : QString());
    setNeedsLayout();
}

void PlaceCellView::layoutSubviews()
{
    // The nib's root view keeps its width but takes the row's height.
    if (view())
        view()->setSize(QSizeF(view()->frame().width(), bounds().height()));
    auto name = m_nameLabel.lock();
    auto address = m_addressLabel.lock();
    auto city = m_cityLabel.lock();
    auto country = m_countryLabel.lock();
    // Layout needs all four labels; if any one is gone, nothing is moved.
    if (!name || !address || !city || !country)
        return;
    MivoSizeLabelToFit(*name, 300, 15);
    MivoSizeLabelToFit(*address, 140, 15);
    MivoSizeLabelToFit(*city, 90, 15);
    MivoSizeLabelToFit(*country, 90, 15);
    name->setOrigin(QPointF(10, 5));
    const double line = name->frame().bottom() + 5;
    address->setOrigin(QPointF(name->frame().left(), line));
    // A hidden address (alpha 0) would leave a gap, so in that case the city starts at the name's
    // left edge.
    city->setOrigin(QPointF(address->alpha() == 0 ? name->frame().left() : address->frame().right(), line));
    country->setOrigin(QPointF(city->frame().right(), line));
}
