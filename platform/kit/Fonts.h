#pragma once

#include <QFont>

namespace kit {

enum class FontWeight { Book, Medium, Bold };

// The app's narrow family in three weights, registered with the font database on first use (or at start with
// registerAppFonts). Sizes are points of the view tree, whole numbers.
class Fonts {
public:
    // True when the family's files were found; otherwise a condensed system family stands in.
    static bool registerAppFonts();

    static QFont font(FontWeight weight, int pointSize);
    static QFont book(int pointSize) { return font(FontWeight::Book, pointSize); }
    static QFont medium(int pointSize) { return font(FontWeight::Medium, pointSize); }
    static QFont bold(int pointSize) { return font(FontWeight::Bold, pointSize); }
    // The default text font of labels and buttons.
    static QFont system(int pointSize = 17) { return book(pointSize); }
};

}
