#pragma once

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
