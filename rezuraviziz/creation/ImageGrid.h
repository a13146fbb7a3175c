#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"

#include <functional>
#include <memory>

// The rows of the photo import's grids: four square thumbnails to a row, spaced evenly across the table.
namespace ImageGrid {

constexpr int perRow = 4;
constexpr double thumbnailSize = 72;

inline double gapForWidth(double width) { return (width - perRow * thumbnailSize) / (perRow + 1); }
inline double rowHeightForWidth(double width) { return gapForWidth(width) + thumbnailSize; }

// A row as wide as table, built afresh (each row holds its own thumbnails): makeThumbnail makes the view of each of
// its places at the frame given; fill then shows the picture of each place, with slot 0 to perRow - 1.
std::shared_ptr<kit::TableViewCell> makeRow(kit::TableView& table,
                                            const std::function<std::shared_ptr<kit::ImageView>(const QRectF&)>& makeThumbnail,
                                            const std::function<void(kit::ImageView&, int slot)>& fill);

// A tap on thumbnail calls onTap for as long as owner lives.
void addTap(kit::ImageView& thumbnail, std::function<void()> onTap, std::weak_ptr<const void> owner);

}
