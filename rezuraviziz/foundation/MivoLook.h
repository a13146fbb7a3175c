#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/Image.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/View.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>

// The app's look: its three fonts, its colours, its bars and the small pieces every screen shares. Screens
// take their fonts, colours and images from here instead of naming them. Main thread only.

// The app fonts at a whole point size (a caller with a fractional size truncates it first).
QFont MivoGetMediumFont(int pointSize);
QFont MivoGetBoldFont(int pointSize);
QFont MivoGetBookFont(int pointSize);
// The size of comment and message text.
float MivoGetCommentFontSize();

QColor MivoGetOrangeColor();
QColor MivoGetDarkOrangeColor();
QColor MivoGetFacebookBlueColor();
QColor MivoGetMidGreyColor();
QColor MivoGetGreyColor();
QColor MivoGetDarkGreyColor();
QColor MivoGetLightGreyColor();
QColor MivoGetOffWhiteColor();
QColor MivoGetBlackColor();
// level / 255 in all three components (level 0 to 255), with alpha.
QColor MivoGetGreyColorWithAlpha(int level, float alpha);
// The platform's own dark grey (one third white).
QColor MivoGetSystemDarkGreyColor();

// The bundle image stretched only in its middle: cap insets of half its size on every side.
kit::Image MivoResizableCenteredImage(const kit::Image& image);
kit::Image MivoResizableCenteredImage(const QString& name);
// The bundle image of that name in the colour (its shape filled).
kit::Image MivoImageNamedWithColor(const QString& name, const QColor& color);
// The image's shape filled with the colour, the image drawn over it in darken mode.
kit::Image MivoImageByDarkeningWithColor(const kit::Image& image, const QColor& color);

// Gives every direct subview that is a text field the book font at 14 points.
void MivoApplyBookFontToTextFields(kit::View& view);

// How a navigation bar draws its title.
struct MivoTitleAttributes {
    QFont font;
    QColor textColor = Qt::white;
    QColor shadowColor;
    QPointF shadowOffset;
};
MivoTitleAttributes MivoGetNavBarTitleAttributes();
kit::Image MivoGetTopBarImage();
std::shared_ptr<kit::NavigationController> MivoCreateNavigationControllerWithStyle(
    std::shared_ptr<kit::ViewController> root, const MivoTitleAttributes& attributes, const kit::Image& barImage);
std::shared_ptr<kit::NavigationController> MivoCreateNavigationController(std::shared_ptr<kit::ViewController> root);

// The back buttons of every navigation bar: the arrow image alone, the title moved out of sight; cleared, the
// kit's own back buttons again.
void MivoSetupBackButtonAppearance();
void MivoClearBackButtonAppearance();

// A 160 x 44 "Album" header label (medium 22, white, centred, dark grey shadow).
std::shared_ptr<kit::Label> MivoCreateAlbumLabel();

// Hears the keyboard bar's buttons.
class MivoKeyboardToolbarTarget {
public:
    virtual ~MivoKeyboardToolbarTarget() = default;
    // segment: 0 previous, 1 next.
    virtual void keyboardAccessoryNextPrevious(int segment) { (void)segment; }
    virtual void keyboardAccessoryDismissKeyboard() {}
};

// The accessory bar of text fields: "Previous" and "Next" on the left, "Done" on the right.
class MivoKeyboardToolbar final : public kit::View {
public:
    static std::shared_ptr<MivoKeyboardToolbar> make(std::weak_ptr<MivoKeyboardToolbarTarget> target,
                                                     bool previousEnabled, bool nextEnabled);

    kit::Button& previousButton() const { return *m_previous; }
    kit::Button& nextButton() const { return *m_next; }
    kit::Button& doneButton() const { return *m_done; }
    // The last segment pressed (0 previous, 1 next), -1 before any.
    int selectedSegmentIndex() const { return m_selected; }

private:
    MivoKeyboardToolbar();
    void segmentPressed(int segment);

    std::weak_ptr<MivoKeyboardToolbarTarget> m_target;
    std::shared_ptr<kit::Button> m_previous;
    std::shared_ptr<kit::Button> m_next;
    std::shared_ptr<kit::Button> m_done;
    int m_selected = -1;
};
std::shared_ptr<MivoKeyboardToolbar> MivoCreateKeyboardToolbar(std::weak_ptr<MivoKeyboardToolbarTarget> target,
                                                               bool previousEnabled, bool nextEnabled);

// The follow button's backgrounds for the normal and highlighted states, large or list style.
void MivoSetFollowButtonImages(kit::Button& button, bool following, bool listStyle);
// The small stretchable follow button's backgrounds.
void MivoSetSmallFollowButtonImages(kit::Button& button, bool following);

// Sizes the label to its text within the maximum size, keeping its origin; no text gives size zero.
kit::Label& MivoSizeLabelToFit(kit::Label& label, float maxWidth, float maxHeight);

// The tip bubble: fades in over the view, offset from its centre, stays 1.5 s and fades away.
void MivoShowTutorialTip(kit::View& view, const QString& text, float dx, float dy);
