#pragma once

#include "platform/kit/Fonts.h"

#include <QColor>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

// One bundle image drawn by code: its name under images/, its size in points and how to paint it at 1 point per
// unit (the renderer scales for @2x).
struct ImageRecipe {
    QString name;
    QSizeF size;
    std::function<void(QPainter&, const QRectF&)> paint;
};

const std::vector<ImageRecipe>& imageRecipes();
// The images of the app's shared views.
void appendFoundationRecipes(std::vector<ImageRecipe>& recipes);
// The icons of the publishing screens.
void appendPublishingRecipes(std::vector<ImageRecipe>& recipes);
// The record screen's images.
void appendCreationRecipes(std::vector<ImageRecipe>& recipes);
// The images of the effects editor.
void appendEditorRecipes(std::vector<ImageRecipe>& recipes);
// The images of the comments, messages and activity screens.
void appendConversationRecipes(std::vector<ImageRecipe>& recipes);
// The images of the people and friends screens.
void appendPeopleRecipes(std::vector<ImageRecipe>& recipes);
void appendCreationToolRecipes(std::vector<ImageRecipe>& recipes);

// What the recipes share: the palette (one accent and neutral greys) and the small drawing steps.
namespace recipes {

inline const QColor accent(255, 125, 30);
inline const QColor accentDark(214, 96, 14);
inline const QColor ink(44, 44, 46);
inline const QColor inkLight(70, 70, 74);
inline const QColor glyph(150, 150, 154);
inline const QColor line(222, 222, 224);
inline const QColor paper(250, 250, 250);

// A rounded rectangle filled with color, without an outline.
void roundedFill(QPainter& p, const QRectF& r, double radius, const QColor& color);
// Text in the app's font of weight and size, aligned in r.
void text(QPainter& p, const QRectF& r, const QString& s, kit::FontWeight weight, int size, const QColor& color,
          Qt::Alignment alignment = Qt::AlignCenter);

}
