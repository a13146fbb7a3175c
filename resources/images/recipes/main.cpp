#include "resources/images/recipes/ImageRecipes.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSet>

#include <cstdio>

// Draws every bundle image at twice its size in points into <folder>/<name>@2x.png.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    constexpr double scale = 2.0;
    // One recipe per name: a second one would silently replace the first for every screen that uses the image.
    QSet<QString> names;
    for (const ImageRecipe& recipe : imageRecipes()) {
        if (names.contains(recipe.name)) {
            std::fprintf(stderr, "%s is drawn by two recipes\n", qPrintable(recipe.name));
            return 1;
        }
        names.insert(recipe.name);
    }
    for (const ImageRecipe& recipe : imageRecipes()) {
        QImage image((recipe.size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(scale, scale);
            recipe.paint(painter, QRectF(QPointF(0, 0), recipe.size));
        }
        const QString path = output.filePath(recipe.name.left(recipe.name.size() - 4) + QStringLiteral("@2x.png"));
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
