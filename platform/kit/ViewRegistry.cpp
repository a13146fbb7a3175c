/*
 * Turns the text of nib attributes into typed values and keeps the table of view classes a nib may
 * name. Each parseNibValue specialization reads one value type and returns nullopt on any text it
 * cannot read; the setters built by ViewClassBuilder then return false. ViewRegistry::shared
 * builds one registry on first use, and its constructor registers the kit's classes. Each class
 * entry points to its parent, so property and isA walk up that chain. A class must be registered
 * after its parent, because insert looks the parent name up only once, at registration.
 */
#include "platform/kit/ViewRegistry.h"

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ProgressView.h"
#include "platform/kit/ReflectionView.h"
#include "platform/kit/Slider.h"
#include "platform/kit/Switch.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/HtmlTextView.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextView.h"

#include <QRegularExpression>

namespace kit {

namespace {

// Splits text into exactly count numbers, separated by any run of whitespace and/or commas. For
// example "10, 20 30,40" with count 4 gives {10, 20, 30, 40}, while "10 20 30" gives nullopt
// because the count differs. Any part that is not a number also gives nullopt, so a partial vector
// is never returned.
std::optional<std::vector<double>> numbers(const QString& text, int count)
{
    // The pattern is static, so it is compiled once and shared by every call. A mixed run such as
    // ", " counts as one separator.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // Trimming plus SkipEmptyParts means leading or trailing separators, as in " ,1,2, ", add no
    // empty parts to the count.
    const QStringList parts = text.trimmed().split(separators, Qt::SkipEmptyParts);
    if (parts.size() != count)
        return std::nullopt;
    std::vector<double> values;
    for (const QString& part : parts) {
        bool ok = false;
        values.push_back(part.toDouble(&ok));
        if (!ok)
            return std::nullopt;
    }
    return values;
}

}

// Text values are taken as written, without trimming, so spaces around a title or placeholder are
// kept. This specialization never fails.
template<> std::optional<QString> parseNibValue<QString>(const QString& text) { return text; }

template<> std::optional<bool> parseNibValue<bool>(const QString& text)
{
    // The match ignores case after trimming: " YES " and "True" read as true, and "No" reads as
    // false. Anything else, including "1" or "0", fails.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("no"))
        return false;
    return std::nullopt;
}

template<> std::optional<int> parseNibValue<int>(const QString& text)
{
    bool ok = false;
    // toInt uses the default base of 10, so "0x10" or "3.0" fail rather than being truncated.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

template<> std::optional<double> parseNibValue<double>(const QString& text)
{
    // This goes through numbers with a count of 1, so a doubled value such as "1 2" or "1,5" fails
    // instead of reading its first part. "0.5" gives 0.5.
    auto values = numbers(text, 1);
    return values ? std::optional<double>(values->front()) : std::nullopt;
}

template<> std::optional<QColor> parseNibValue<QColor>(const QString& text)
{
    const QString t = text.trimmed();
    // "clear" is checked before any other form and gives a fully transparent colour.
    if (t == QLatin1String("clear"))
        return QColor(Qt::transparent);
    // The pattern takes exactly six hex digits, with an optional two more for alpha. "#ff000080"
    // gives captured(1) "ff0000" and captured(2) "80", so alpha becomes 0x80 = 128. Shorter forms
    // such as "#f00" do not match.
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$"));
    if (const auto match = hex.match(t); match.hasMatch()) {
        // Only the six colour digits go to QColor, so alpha stays at 255 unless the optional pair
        // sets it.
        QColor color(QLatin1Char('#') + match.captured(1));
        if (match.hasCaptured(2))
            color.setAlpha(match.captured(2).toInt(nullptr, 16));
        return color;
    }
    // Only all-lowercase letters reach QColor's name lookup, so "Red", "dark gray" or "rgb(0,0,0)"
    // fail here. A lowercase name that QColor does not know gives an invalid colour and falls
    // through to nullopt.
    static const QRegularExpression named(QStringLiteral("^[a-z]+$"));
    if (named.match(t).hasMatch()) {
        QColor color(t);
        if (color.isValid())
            return color;
    }
    return std::nullopt;
}

template<> std::optional<QFont> parseNibValue<QFont>(const QString& text)
{
    // A font is exactly two space-separated words, weight then size. For example "medium 15" calls
    // Fonts::medium(15).
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const int size = parts[1].toInt(&ok);
    // Sizes outside 1 to 200 are rejected, so "bold 0" and "bold 300" fail. A non-integer such as
    // "bold 14.5" also fails.
    if (!ok || size <= 0 || size > 200)
        return std::nullopt;
    // Weight names are matched with case, so "Medium 15" fails, as does any weight other than
    // these three.
    if (parts[0] == QLatin1String("book"))
        return Fonts::book(size);
    if (parts[0] == QLatin1String("medium"))
        return Fonts::medium(size);
    if (parts[0] == QLatin1String("bold"))
        return Fonts::bold(size);
    return std::nullopt;
}

template<> std::optional<QRectF> parseNibValue<QRectF>(const QString& text)
{
    // The four numbers are x, y, width and height. "0 0 320 44" gives a rect at the origin that is
    // 320 wide and 44 tall.
    auto v = numbers(text, 4);
    return v ? std::optional<QRectF>(QRectF((*v)[0], (*v)[1], (*v)[2], (*v)[3])) : std::nullopt;
}

template<> std::optional<QPointF> parseNibValue<QPointF>(const QString& text)
{
    // The two numbers are x then y. Shadow offsets are read this way too.
    auto v = numbers(text, 2);
    return v ? std::optional<QPointF>(QPointF((*v)[0], (*v)[1])) : std::nullopt;
}

template<> std::optional<QSizeF> parseNibValue<QSizeF>(const QString& text)
{
    // The two numbers are width then height, for example a contentSize of "320,960".
    auto v = numbers(text, 2);
    return v ? std::optional<QSizeF>(QSizeF((*v)[0], (*v)[1])) : std::nullopt;
}

template<> std::optional<EdgeInsets> parseNibValue<EdgeInsets>(const QString& text)
{
    // The four numbers go to EdgeInsets in the order written, which is the "t l b r" order named
    // in the header.
    auto v = numbers(text, 4);
    return v ? std::optional<EdgeInsets>(EdgeInsets{(*v)[0], (*v)[1], (*v)[2], (*v)[3]}) : std::nullopt;
}

// "Name.png" or "Name.png caps t l b r"; an image that is not in the bundle is an error.
template<> std::optional<Image> parseNibValue<Image>(const QString& text)
{
    const QString t = text.trimmed();
    // The marker includes its surrounding spaces, so it is six characters long, which is why the
    // insets start at caps + 6. For "Buttons/Blue.png caps 4 8 4 8", the name is
    // "Buttons/Blue.png" and the insets text is "4 8 4 8".
    const int caps = t.indexOf(QLatin1String(" caps "));
    const Image image = Image::named(caps < 0 ? t : t.left(caps));
    // A null image from Image::named makes the value fail before the caps part is read.
    if (image.isNull())
        return std::nullopt;
    if (caps < 0)
        return image;
    auto insets = parseNibValue<EdgeInsets>(t.mid(caps + 6));
    // When caps is present, malformed insets fail the whole value rather than falling back to the
    // plain image.
    return insets ? std::optional<Image>(image.resizable(*insets)) : std::nullopt;
}

const ViewClass::Setter* ViewClass::property(const QString& name) const
{
    // The walk goes from this class up through its parents and returns the first match, so a
    // class's own setter hides an ancestor's setter of the same name. A nullptr means no class in
    // the chain registered that name.
    for (const ViewClass* c = this; c; c = c->m_parent) {
        auto it = c->m_properties.find(name);
        if (it != c->m_properties.end())
            return &*it;
    }
    return nullptr;
}

bool ViewClass::isA(const QString& name) const
{
    // Names are compared up the parent chain, so a TableView entry is a ScrollView and a View but
    // not a Control.
    for (const ViewClass* c = this; c; c = c->m_parent) {
        if (c->m_name == name)
            return true;
    }
    return false;
}

ViewRegistry& ViewRegistry::shared()
{
    // This function-local static is built on the first call, and the language makes that
    // initialization thread-safe. Its constructor registers the kit classes, so they exist before
    // any lookup through shared().
    static ViewRegistry registry;
    return registry;
}

ViewRegistry::ViewRegistry()
{
    registerKitClasses();
}

ViewClass& ViewRegistry::insert(const QString& name, const QString& parentName)
{
    // Holding each entry through a shared_ptr keeps the ViewClass at a fixed address even when the
    // hash rehashes. This keeps children's m_parent pointers and the returned reference valid.
    auto entry = std::make_shared<ViewClass>();
    entry->m_name = name;
    // The parent is looked up now, not at lookup time. An empty or not-yet-registered parentName
    // leaves m_parent null, and the class then inherits no properties.
    entry->m_parent = find(parentName);
    m_classes.insert(name, entry);
    return *entry;
}

const ViewClass* ViewRegistry::find(const QString& name) const
{
    auto it = m_classes.find(name);
    // An unknown name gives nullptr, which insert stores as the parent of a root class such as
    // View.
    return it == m_classes.end() ? nullptr : it->get();
}

void ViewRegistry::registerKitClasses()
{
    using State = ControlState;
    // View has an empty parent, so it is the root of the chain, and its properties reach every
    // other kit class through the parent walk. Enumerated properties match exact names after
    // trimming, with case; any other text makes the setter return false.
    add<View>(QStringLiteral("View"), {}, [](const QRectF& f) { return View::make(f); })
        .property(QStringLiteral("backgroundColor"), &View::setBackgroundColor)
        .property(QStringLiteral("alpha"), &View::setAlpha)
        .property(QStringLiteral("hidden"), &View::setHidden)
        .property(QStringLiteral("clipsToBounds"), &View::setClipsToBounds)
        .property(QStringLiteral("cornerRadius"), &View::setCornerRadius)
        .property(QStringLiteral("borderWidth"), &View::setBorderWidth)
        .property(QStringLiteral("borderColor"), &View::setBorderColor)
        .property(QStringLiteral("shadowColor"), &View::setShadowColor)
        .property(QStringLiteral("shadowOpacity"), &View::setShadowOpacity)
        .property(QStringLiteral("shadowOffset"), &View::setShadowOffset)
        .property(QStringLiteral("shadowRadius"), &View::setShadowRadius)
        .property(QStringLiteral("userInteractionEnabled"), &View::setUserInteractionEnabled)
        .property(QStringLiteral("tag"), &View::setTag)
        .property(QStringLiteral("contentMode"), &View::setContentMode,
                  {{"scaleToFill", ContentMode::ScaleToFill}, {"scaleAspectFit", ContentMode::ScaleAspectFit},
                   {"scaleAspectFill", ContentMode::ScaleAspectFill}, {"redraw", ContentMode::Redraw},
                   {"center", ContentMode::Center}, {"top", ContentMode::Top}, {"bottom", ContentMode::Bottom},
                   {"left", ContentMode::Left}, {"right", ContentMode::Right}, {"topLeft", ContentMode::TopLeft},
                   {"topRight", ContentMode::TopRight}, {"bottomLeft", ContentMode::BottomLeft},
                   {"bottomRight", ContentMode::BottomRight}});

    // Every class below names a parent that is already registered. Moving one above its parent
    // would leave it with a null parent and without that parent's properties.
    add<ReflectionView>(QStringLiteral("ReflectionView"), QStringLiteral("View"), [](const QRectF& f) { return ReflectionView::make(f); })
        .property(QStringLiteral("reflectionGap"), &ReflectionView::setReflectionGap)
        .property(QStringLiteral("reflectionAlpha"), &ReflectionView::setReflectionAlpha)
        .property(QStringLiteral("reflectionScale"), &ReflectionView::setReflectionScale)
        .property(QStringLiteral("dynamic"), &ReflectionView::setDynamic);

    add<Label>(QStringLiteral("Label"), QStringLiteral("View"), [](const QRectF& f) { return Label::make(f); })
        .property(QStringLiteral("text"), &Label::setText)
        .property(QStringLiteral("font"), &Label::setFont)
        .property(QStringLiteral("textColor"), &Label::setTextColor)
        .property(QStringLiteral("highlightedTextColor"), &Label::setHighlightedTextColor)
        .property(QStringLiteral("textAlignment"), &Label::setTextAlignment,
                  {{"left", TextAlignment::Left}, {"center", TextAlignment::Center}, {"right", TextAlignment::Right}})
        .property(QStringLiteral("numberOfLines"), &Label::setNumberOfLines)
        .property(QStringLiteral("lineBreakMode"), &Label::setLineBreakMode,
                  {{"wordWrap", LineBreakMode::WordWrap}, {"charWrap", LineBreakMode::CharWrap},
                   {"clip", LineBreakMode::Clip}, {"truncateHead", LineBreakMode::TruncateHead},
                   {"truncateTail", LineBreakMode::TruncateTail}, {"truncateMiddle", LineBreakMode::TruncateMiddle}})
        .property(QStringLiteral("textShadowColor"), &Label::setTextShadowColor)
        .property(QStringLiteral("textShadowOffset"), &Label::setTextShadowOffset)
        .property(QStringLiteral("adjustsFontSizeToFitWidth"), &Label::setAdjustsFontSizeToFitWidth)
        .property(QStringLiteral("minimumFontSize"), &Label::setMinimumFontSize);

    add<ImageView>(QStringLiteral("ImageView"), QStringLiteral("View"), [](const QRectF& f) { return ImageView::make(f); })
        .property(QStringLiteral("image"), &ImageView::setImage)
        .property(QStringLiteral("highlightedImage"), &ImageView::setHighlightedImage);

    // Control has no factory, so canMake is false and it serves only as the parent of Button,
    // Switch, Slider and TextField.
    add<Control>(QStringLiteral("Control"), QStringLiteral("View"), nullptr)
        .property(QStringLiteral("enabled"), &Control::setEnabled)
        .property(QStringLiteral("selected"), &Control::setSelected);

    // The builder is kept in a variable so the per-state loop below can add to the same entry. The
    // copy still refers to the registry's ViewClass.
    auto button = add<Button>(QStringLiteral("Button"), QStringLiteral("Control"), [](const QRectF& f) { return Button::make(f); });
    // The "font" and "titleShadowOffset" entries at the end of this chain pass their values to the
    // button's title label.
    button.property(QStringLiteral("contentEdgeInsets"), &Button::setContentEdgeInsets)
        .property(QStringLiteral("titleEdgeInsets"), &Button::setTitleEdgeInsets)
        .property(QStringLiteral("imageEdgeInsets"), &Button::setImageEdgeInsets)
        .property(QStringLiteral("hitTestEdgeInsets"), &Button::setHitTestEdgeInsets)
        .property(QStringLiteral("adjustsImageWhenHighlighted"), &Button::setAdjustsImageWhenHighlighted)
        .property(QStringLiteral("adjustsImageWhenDisabled"), &Button::setAdjustsImageWhenDisabled)
        .property(QStringLiteral("showsTouchWhenHighlighted"), &Button::setShowsTouchWhenHighlighted)
        .property(QStringLiteral("contentHorizontalAlignment"), &Button::setContentHorizontalAlignment,
                  {{"center", ContentHorizontalAlignment::Center}, {"left", ContentHorizontalAlignment::Left},
                   {"right", ContentHorizontalAlignment::Right}, {"fill", ContentHorizontalAlignment::Fill}})
        .property(QStringLiteral("contentVerticalAlignment"), &Button::setContentVerticalAlignment,
                  {{"center", ContentVerticalAlignment::Center}, {"top", ContentVerticalAlignment::Top},
                   {"bottom", ContentVerticalAlignment::Bottom}, {"fill", ContentVerticalAlignment::Fill}})
        .property<QFont>(QStringLiteral("font"), [](Button& b, const QFont& font) { b.titleLabel().setFont(font); })
        .property<QPointF>(QStringLiteral("titleShadowOffset"),
                           [](Button& b, const QPointF& offset) { b.titleLabel().setTextShadowOffset(offset); });
    // Per-state properties: "title" for the normal state, "title.highlighted" and so on for the others.
    const std::pair<QString, ControlStates> states[] = {{QString(), State::Normal},
                                                        {QStringLiteral(".highlighted"), State::Highlighted},
                                                        {QStringLiteral(".selected"), State::Selected},
                                                        {QStringLiteral(".disabled"), State::Disabled}};
    // Four suffixes times five properties give twenty names, from "title" for the normal state to
    // "backgroundImage.disabled".
    for (const auto& [suffix, state] : states) {
        // The state is copied into a local so each lambda captures its own ControlStates by value.
        const ControlStates s = state;
        button.property<QString>(QStringLiteral("title") + suffix, [s](Button& b, const QString& v) { b.setTitle(v, s); })
            .property<QColor>(QStringLiteral("titleColor") + suffix, [s](Button& b, const QColor& v) { b.setTitleColor(v, s); })
            .property<QColor>(QStringLiteral("titleShadowColor") + suffix,
                              [s](Button& b, const QColor& v) { b.setTitleShadowColor(v, s); })
            .property<Image>(QStringLiteral("image") + suffix, [s](Button& b, const Image& v) { b.setImage(v, s); })
            .property<Image>(QStringLiteral("backgroundImage") + suffix,
                             [s](Button& b, const Image& v) { b.setBackgroundImage(v, s); });
    }

    // The factory uses only the frame's origin, so the width and height a nib gives a Switch have
    // no effect.
    add<Switch>(QStringLiteral("Switch"), QStringLiteral("Control"),
                [](const QRectF& f) { return Switch::make(f.topLeft()); })
        .property<bool>(QStringLiteral("on"), [](Switch& s, const bool& on) { s.setOn(on); })
        .property(QStringLiteral("onTintColor"), &Switch::setOnTintColor);

    add<Slider>(QStringLiteral("Slider"), QStringLiteral("Control"), [](const QRectF& f) { return Slider::make(f); })
        .property(QStringLiteral("minimumValue"), &Slider::setMinimumValue)
        .property(QStringLiteral("maximumValue"), &Slider::setMaximumValue)
        .property<double>(QStringLiteral("value"), [](Slider& s, const double& v) { s.setValue(v); })
        .property(QStringLiteral("continuous"), &Slider::setContinuous)
        .property(QStringLiteral("minimumTrackTintColor"), &Slider::setMinimumTrackTintColor)
        .property(QStringLiteral("maximumTrackTintColor"), &Slider::setMaximumTrackTintColor)
        .property(QStringLiteral("thumbImage"), &Slider::setThumbImage)
        .property(QStringLiteral("minimumTrackImage"), &Slider::setMinimumTrackImage)
        .property(QStringLiteral("maximumTrackImage"), &Slider::setMaximumTrackImage);

    // The indicator is made without a frame and only moved to the frame's origin, so here too the
    // nib's width and height are not used.
    add<ActivityIndicatorView>(QStringLiteral("ActivityIndicatorView"), QStringLiteral("View"), [](const QRectF& f) {
        auto view = ActivityIndicatorView::make();
        view->setOrigin(f.topLeft());
        return view;
    })
        .property(QStringLiteral("style"), &ActivityIndicatorView::setStyle,
                  {{"white", ActivityIndicatorView::Style::White}, {"whiteLarge", ActivityIndicatorView::Style::WhiteLarge},
                   {"gray", ActivityIndicatorView::Style::Gray}})
        .property(QStringLiteral("color"), &ActivityIndicatorView::setColor)
        .property(QStringLiteral("hidesWhenStopped"), &ActivityIndicatorView::setHidesWhenStopped)
        .property<bool>(QStringLiteral("animating"), [](ActivityIndicatorView& a, const bool& on) {
            // "animating" is applied as an action at load time: true starts the animation and
            // false stops it.
            if (on)
                a.startAnimating();
            else
                a.stopAnimating();
        });

    add<ProgressView>(QStringLiteral("ProgressView"), QStringLiteral("View"), [](const QRectF& f) { return ProgressView::make(f); })
        .property<double>(QStringLiteral("progress"), [](ProgressView& p, const double& v) { p.setProgress(v); })
        .property(QStringLiteral("progressTintColor"), &ProgressView::setProgressTintColor)
        .property(QStringLiteral("trackTintColor"), &ProgressView::setTrackTintColor)
        .property(QStringLiteral("progressImage"), &ProgressView::setProgressImage)
        .property(QStringLiteral("trackImage"), &ProgressView::setTrackImage);

    add<ScrollView>(QStringLiteral("ScrollView"), QStringLiteral("View"), [](const QRectF& f) { return ScrollView::make(f); })
        .property(QStringLiteral("contentSize"), &ScrollView::setContentSize)
        .property(QStringLiteral("contentInset"), &ScrollView::setContentInset)
        .property(QStringLiteral("scrollEnabled"), &ScrollView::setScrollEnabled)
        .property(QStringLiteral("bounces"), &ScrollView::setBounces)
        .property(QStringLiteral("alwaysBounceVertical"), &ScrollView::setAlwaysBounceVertical)
        .property(QStringLiteral("alwaysBounceHorizontal"), &ScrollView::setAlwaysBounceHorizontal)
        .property(QStringLiteral("showsVerticalScrollIndicator"), &ScrollView::setShowsVerticalScrollIndicator)
        .property(QStringLiteral("showsHorizontalScrollIndicator"), &ScrollView::setShowsHorizontalScrollIndicator)
        .property(QStringLiteral("scrollsToTop"), &ScrollView::setScrollsToTop);

    // TableView derives from ScrollView, so contentSize, bounces and the other scroll properties
    // apply to it. Its "style" names are separate from ActivityIndicatorView's, since each class
    // holds its own table.
    add<TableView>(QStringLiteral("TableView"), QStringLiteral("ScrollView"), [](const QRectF& f) { return TableView::make(f); })
        .property(QStringLiteral("style"), &TableView::setStyle,
                  {{"plain", TableView::Style::Plain}, {"grouped", TableView::Style::Grouped}})
        .property(QStringLiteral("rowHeight"), &TableView::setRowHeight)
        .property(QStringLiteral("sectionHeaderHeight"), &TableView::setSectionHeaderHeight)
        .property(QStringLiteral("sectionFooterHeight"), &TableView::setSectionFooterHeight)
        .property(QStringLiteral("separatorStyle"), &TableView::setSeparatorStyle,
                  {{"none", TableView::SeparatorStyle::None}, {"singleLine", TableView::SeparatorStyle::SingleLine}})
        .property(QStringLiteral("separatorColor"), &TableView::setSeparatorColor)
        .property(QStringLiteral("allowsSelection"), &TableView::setAllowsSelection);

    // One alignment list is shared by TextField, TextView and AttributedLabel. Each property()
    // call builds its own QHash from it.
    const std::initializer_list<std::pair<const char*, TextAlignment>> alignments = {
        {"left", TextAlignment::Left}, {"center", TextAlignment::Center}, {"right", TextAlignment::Right}};
    // TextField's parent is Control, so enabled and selected apply to it, along with every View
    // property.
    add<TextField>(QStringLiteral("TextField"), QStringLiteral("Control"), [](const QRectF& f) { return TextField::make(f); })
        .property(QStringLiteral("text"), &TextField::setText)
        .property(QStringLiteral("placeholder"), &TextField::setPlaceholder)
        .property(QStringLiteral("font"), &TextField::setFont)
        .property(QStringLiteral("textColor"), &TextField::setTextColor)
        .property(QStringLiteral("placeholderColor"), &TextField::setPlaceholderColor)
        .property(QStringLiteral("textAlignment"), &TextField::setTextAlignment, alignments)
        .property(QStringLiteral("background"), &TextField::setBackground)
        .property(QStringLiteral("secureTextEntry"), &TextField::setSecureTextEntry)
        .property(QStringLiteral("clearButtonMode"), &TextField::setClearButtonMode,
                  {{"never", TextField::ViewMode::Never}, {"whileEditing", TextField::ViewMode::WhileEditing},
                   {"unlessEditing", TextField::ViewMode::UnlessEditing}, {"always", TextField::ViewMode::Always}})
        .property(QStringLiteral("borderStyle"), &TextField::setBorderStyle,
                  {{"none", TextField::BorderStyle::None}, {"line", TextField::BorderStyle::Line},
                   {"bezel", TextField::BorderStyle::Bezel}, {"roundedRect", TextField::BorderStyle::RoundedRect}})
        .property(QStringLiteral("keyboardType"), &TextField::setKeyboardType,
                  {{"default", KeyboardType::Default}, {"asciiCapable", KeyboardType::ASCIICapable},
                   {"numbersAndPunctuation", KeyboardType::NumbersAndPunctuation}, {"url", KeyboardType::URL},
                   {"numberPad", KeyboardType::NumberPad}, {"phonePad", KeyboardType::PhonePad},
                   {"namePhonePad", KeyboardType::NamePhonePad}, {"emailAddress", KeyboardType::EmailAddress},
                   {"decimalPad", KeyboardType::DecimalPad}, {"twitter", KeyboardType::Twitter}})
        .property(QStringLiteral("autocapitalizationType"), &TextField::setAutocapitalizationType,
                  {{"none", AutocapitalizationType::None}, {"words", AutocapitalizationType::Words},
                   {"sentences", AutocapitalizationType::Sentences}, {"allCharacters", AutocapitalizationType::AllCharacters}})
        .property(QStringLiteral("autocorrectionType"), &TextField::setAutocorrectionType,
                  {{"default", AutocorrectionType::Default}, {"no", AutocorrectionType::No}, {"yes", AutocorrectionType::Yes}})
        .property(QStringLiteral("returnKeyType"), &TextField::setReturnKeyType,
                  {{"default", ReturnKeyType::Default}, {"go", ReturnKeyType::Go}, {"next", ReturnKeyType::Next},
                   {"search", ReturnKeyType::Search}, {"send", ReturnKeyType::Send}, {"done", ReturnKeyType::Done},
                   {"join", ReturnKeyType::Join}, {"route", ReturnKeyType::Route}});

    // SearchBar derives from View, not Control, so "enabled" and "selected" are unknown properties
    // for it.
    add<SearchBar>(QStringLiteral("SearchBar"), QStringLiteral("View"), [](const QRectF& f) { return SearchBar::make(f); })
        .property(QStringLiteral("text"), &SearchBar::setText)
        .property(QStringLiteral("placeholder"), &SearchBar::setPlaceholder)
        .property(QStringLiteral("font"), &SearchBar::setFont);

    // TextView's parent is ScrollView, so scroll properties such as bounces and contentInset also
    // apply to it.
    add<TextView>(QStringLiteral("TextView"), QStringLiteral("ScrollView"), [](const QRectF& f) { return TextView::make(f); })
        .property(QStringLiteral("text"), &TextView::setText)
        .property(QStringLiteral("font"), &TextView::setFont)
        .property(QStringLiteral("textColor"), &TextView::setTextColor)
        .property(QStringLiteral("textAlignment"), &TextView::setTextAlignment, alignments)
        .property(QStringLiteral("editable"), &TextView::setEditable)
        .property(QStringLiteral("textInset"), &TextView::setTextInset);

    // AttributedLabel derives from View, not Label, so Label's properties such as lineBreakMode
    // are not accepted for it.
    add<AttributedLabel>(QStringLiteral("AttributedLabel"), QStringLiteral("View"), [](const QRectF& f) { return AttributedLabel::make(f); })
        .property<QString>(QStringLiteral("text"), [](AttributedLabel& l, const QString& text) { l.setText(text); })
        .property(QStringLiteral("font"), &AttributedLabel::setFont)
        .property(QStringLiteral("textColor"), &AttributedLabel::setTextColor)
        .property(QStringLiteral("textAlignment"), &AttributedLabel::setTextAlignment, alignments)
        .property(QStringLiteral("numberOfLines"), &AttributedLabel::setNumberOfLines);

    // HtmlTextView adds no properties, so a nib can set only the ScrollView and View properties on
    // it.
    add<HtmlTextView>(QStringLiteral("HtmlTextView"), QStringLiteral("ScrollView"), [](const QRectF& f) { return HtmlTextView::make(f); });
}

}
