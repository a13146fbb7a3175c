#pragma once

#include "platform/kit/TableView.h"

#include <QImage>
#include <QString>

#include <memory>

// The rows and headers of the contact lists: the picture, the name (and number), a separator line and the
// check mark of a selected row.
namespace ContactRows {

constexpr double rowHeight = 54;
constexpr double headerHeight = 22;

// A "UserCell" row, reused when the table has one.
std::shared_ptr<kit::TableViewCell> cell(kit::TableView& table, double width);
// Fills a row: the picture (or the default picture), the text in an attributed label nameWidth wide whose
// emphasised part (its first occurrence, ignoring case) takes emphasisFont and emphasisColor, and the check
// mark when selected.
void fill(kit::TableViewCell& cell, double width, const QImage& picture, const QString& text, const QFont& font, const QColor& color,
          const QString& emphasis, const QFont& emphasisFont, const QColor& emphasisColor, double nameWidth, bool selected);
// The e-mail and phone icons of the invitation mode.
void setAddressIcons(kit::TableViewCell& cell, bool email, bool phone);
bool isChecked(kit::TableViewCell& cell);
// The section header with its letter.
std::shared_ptr<kit::View> header(const QString& title, double width);

}
