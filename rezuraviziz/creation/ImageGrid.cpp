/*
 * Builds the table rows of the photo pickers' grids and wires taps on their thumbnails. makeRow
 * makes a fresh cell, asks the caller's factory for perRow thumbnail views at evenly spaced
 * frames, and lets the caller's fill callback set each one up before it joins the cell. addTap
 * binds a tap to a callback that lasts only as long as its owner.
 */
#include "rezuraviziz/creation/ImageGrid.h"

#include "platform/kit/TapGestureRecognizer.h"

namespace ImageGrid {

std::shared_ptr<kit::TableViewCell> makeRow(kit::TableView& table,
                                            const std::function<std::shared_ptr<kit::ImageView>(const QRectF&)>& makeThumbnail,
                                            const std::function<void(kit::ImageView&, int slot)>& fill)
{
    auto cell = kit::TableViewCell::make();
    const double width = table.bounds().width();
    // Height is one gap plus a thumbnail, and each thumbnail is centred, so half a gap lies above
    // and below it. Stacked rows are therefore a full gap apart, like the columns.
    const double height = rowHeightForWidth(width);
    const double gap = gapForWidth(width);
    cell->setFrame(QRectF(0, 0, width, height));
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    for (int slot = 0; slot < perRow; ++slot) {
        // At width 320 the gap is (320 - 288) / 5 = 6.4, so slot 2 sits at x = 6.4 + 78.4 * 2 =
        // 163.2. The row is 78.4 tall, so y = 3.2.
        auto thumbnail = makeThumbnail(QRectF(gap + (gap + thumbnailSize) * slot, height / 2 - 36, thumbnailSize, thumbnailSize));
        thumbnail->setBackgroundColor(Qt::transparent);
        thumbnail->setClipsToBounds(true);
        thumbnail->setContentMode(kit::ContentMode::ScaleAspectFill);
        thumbnail->setUserInteractionEnabled(true);
        thumbnail->setTag(slot + 1);
        fill(*thumbnail, slot);
        cell->contentView().addSubview(thumbnail);
    }
    return cell;
}

void addTap(kit::ImageView& thumbnail, std::function<void()> onTap, std::weak_ptr<const void> owner)
{
    auto tap = kit::TapGestureRecognizer::make();
    tap->addAction([onTap = std::move(onTap)](kit::GestureRecognizer&) { onTap(); }, std::move(owner));
    thumbnail.addGestureRecognizer(tap);
}

}
