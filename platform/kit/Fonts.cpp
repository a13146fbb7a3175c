/*
 * Registers the app's family in three weights once, on first use, inside a function-local static
 * shared by registerAppFonts and font. Each weight tries the bundle folder, then the system
 * folders. The first file that exists and loads supplies that weight's family. A weight that is
 * not found keeps an empty family and clears registered. font then substitutes condensed DejaVu
 * Sans, still at that weight.
 */
#include "platform/kit/Fonts.h"

#include "platform/base/Paths.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QStringList>

namespace kit {

namespace {

Q_LOGGING_CATEGORY(lcFonts, "kelmora.kit.fonts")

struct Face {
    QString family;
    int weight = QFont::Normal;
};

struct AppFonts {
    Face faces[3];
    bool registered = false;
};

AppFonts& appFonts()
{
    // The static is built once, so a missing file is never looked for again later in the run.
    static AppFonts fonts = [] {
        AppFonts result;
        const char* files[3] = {"RobotoCondensed-Regular.ttf", "RobotoCondensed-Medium.ttf", "RobotoCondensed-Bold.ttf"};
        const QFont::Weight weights[3] = {QFont::Normal, QFont::Medium, QFont::Bold};
        // The bundle's own copy first, then the system's font package.
        const QStringList folders = {base::resourcePath(QStringLiteral("fonts")),
                                     QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted"),
                                     QStringLiteral("/usr/share/fonts/truetype/roboto/hinted")};
        result.registered = true;
        // Index i follows FontWeight's order (Book, Medium, Bold), which is how font reads faces
        // by int(weight).
        for (int i = 0; i < 3; ++i) {
            result.faces[i].weight = weights[i];
            int id = -1;
            for (const QString& folder : folders) {
                const QString path = folder + QLatin1Char('/') + QLatin1String(files[i]);
                // A file that exists but fails to load falls through to the next folder.
                if (QFileInfo::exists(path) && (id = QFontDatabase::addApplicationFont(path)) >= 0)
                    break;
            }
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (families.isEmpty()) {
                qCWarning(lcFonts) << "app font missing:" << files[i];
                result.registered = false;
                continue;
            }
            result.faces[i].family = families.first();
        }
        return result;
    }();
    return fonts;
}

}

bool Fonts::registerAppFonts()
{
    return appFonts().registered;
}

QFont Fonts::font(FontWeight weight, int pointSize)
{
    const Face& face = appFonts().faces[int(weight)];
    QFont font;
    if (face.family.isEmpty()) {
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setStretch(QFont::Condensed);
    } else {
        font.setFamily(face.family);
    }
    font.setWeight(QFont::Weight(face.weight));
    // setPixelSize ignores values of zero or below, so a size of 0 is clamped to 1 pixel.
    font.setPixelSize(std::max(1, pointSize));
    // Unhinted outlines measure the same at every scale, so sizes taken at 1x hold when painted at 2x.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}
