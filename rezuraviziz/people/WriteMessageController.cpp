/*
 * A message composer for writing to one user: a text view above a strip of cancel, hash-tag and
 * send buttons that rides on top of the keyboard. controllerForUser builds it and registers
 * keyboard observers that record the keyboard's end frame and lay out again. loadView loads the
 * nib, creating any outlet the nib left empty, and viewDidLoad styles the buttons and wires their
 * taps. layout keeps the strip just above the keyboard and stretches the text view down to it.
 * Send trims the text and hands the delegate a Comment by the current user, or reports a cancel
 * when nothing is left.
 */
#include "rezuraviziz/people/WriteMessageController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Button.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"

#include <cmath>

std::shared_ptr<WriteMessageController> WriteMessageController::controllerForUser(std::shared_ptr<AppUser> user)
{
    std::shared_ptr<WriteMessageController> composer(new WriteMessageController());
    composer->m_user = std::move(user);
    auto& center = base::NotificationCenter::defaultCenter();
    // The observer blocks capture only a weak pointer, so they don't keep the composer alive and
    // do nothing once it is gone.
    std::weak_ptr<WriteMessageController> weak = composer;
    composer->m_observers.push_back(center.addObserver(composer, kit::Keyboard::willShowNotification(), nullptr,
                                                       [weak](const base::Notification& n) {
                                                           auto self = weak.lock();
                                                           if (!self)
                                                               return;
                                                           const QRectF frame = kit::Keyboard::frameEnd(n);
                                                           // An end frame that is empty, null or has a
                                                           // non-finite height is ignored and the previous
                                                           // bounds stay, so layout never subtracts a bad
                                                           // height.
                                                           if (!frame.isEmpty() && !frame.isNull() && std::isfinite(frame.height()))
                                                               self->m_keyboardBounds = frame;
                                                           self->layout();
                                                       }));
    composer->m_observers.push_back(center.addObserver(composer, kit::Keyboard::willHideNotification(), nullptr,
                                                       [weak](const base::Notification&) {
                                                           if (auto self = weak.lock())
                                                               self->layout();
                                                       }));
    return composer;
}

WriteMessageController::~WriteMessageController() = default;

void WriteMessageController::loadView()
{
    static const auto table = kit::NibOwnerClass<WriteMessageController>(QStringLiteral("WriteMessageController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("textView"), &WriteMessageController::m_textView)
                                  .outlet(QStringLiteral("buttonsParentView"), &WriteMessageController::m_buttonsParentView)
                                  .outlet(QStringLiteral("sendButton"), &WriteMessageController::m_sendButton)
                                  .outlet(QStringLiteral("cancelButton"), &WriteMessageController::m_cancelButton)
                                  .outlet(QStringLiteral("hashTagButton"), &WriteMessageController::m_hashTagButton);
    QString error;
    // If the nib fails, a bare 320 by 480 root view is used and every outlet stays null for ensure
    // to fill below.
    if (!loadViewFromNib(QStringLiteral("WriteMessageController"), table, &error)) {
        qWarning("WriteMessageController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 480)));
    }
    // ensure creates a member only when the nib left it null and adds it to the given parent, so
    // the strip has to exist before the three buttons are added into it.
    const auto ensure = [](auto& member, auto make, kit::View* parent) {
        if (!member) {
            member = make();
            parent->addSubview(member);
        }
    };
    ensure(m_textView, [] { return kit::TextView::make(QRectF(10, 10, 300, 200)); }, view().get());
    ensure(m_buttonsParentView, [] { return kit::View::make(QRectF(0, 220, 320, 44)); }, view().get());
    ensure(m_cancelButton, [] { return kit::Button::make(QRectF(6, 6, 90, 32)); }, m_buttonsParentView.get());
    ensure(m_hashTagButton, [] { return kit::Button::make(QRectF(138, 6, 44, 32)); }, m_buttonsParentView.get());
    ensure(m_sendButton, [] { return kit::Button::make(QRectF(224, 6, 90, 32)); }, m_buttonsParentView.get());
    // The root lays the composer out at each of its layout passes: at the size the screen is shown at, not the nib's,
    // and again as the keyboard comes and goes.
    MivoLayOutScreenInItsRoot<WriteMessageController>(*this, [](WriteMessageController& composer) { composer.layout(); });
}

void WriteMessageController::viewDidLoad()
{
    // The buttons' targets and the text view's delegate need the composer as a shared pointer,
    // which holds because controllerForUser always creates it inside a shared_ptr.
    auto self = std::static_pointer_cast<WriteMessageController>(shared_from_this());
    m_textView->setTextColor(MivoGetGreyColorWithAlpha(122, 1.0));
    m_textView->setFont(MivoGetBookFont(22));
    for (const auto& [button, text] : {std::pair{m_cancelButton, MivoGetLocalizedText(60)}, std::pair{m_sendButton, MivoGetLocalizedText(168)}}) {
        button->setTitle(text.toUpper());
        button->setTitleColor(MivoGetOrangeColor());
        button->setTitleShadowColor(Qt::transparent);
        button->titleLabel().setFont(MivoGetBookFont(16));
    }
    m_hashTagButton->setImage(kit::Image::named(QStringLiteral("BtnHashTag.png")));
    m_hashTagButton->setImage(kit::Image::named(QStringLiteral("BtnHashTagHighlight.png")), kit::ControlState::Highlighted);
    m_hashTagButton->setTitle(QStringLiteral("#"));
    m_hashTagButton->setTitleColor(MivoGetGreyColor());
    m_hashTagButton->setAdjustsImageWhenHighlighted(false);
    m_cancelButton->addTarget(self, &WriteMessageController::didTapCancelButton, kit::ControlEvent::TouchUpInside);
    m_sendButton->addTarget(self, &WriteMessageController::didTapDoneButton, kit::ControlEvent::TouchUpInside);
    m_hashTagButton->addTarget(self, &WriteMessageController::didTapHashTagButton, kit::ControlEvent::TouchUpInside);
    setTitle(m_user ? m_user->name() : QString());
    m_textView->setDelegate(std::static_pointer_cast<kit::TextViewDelegate>(self));
    layout();
}

void WriteMessageController::textViewDidChange(kit::TextView& textView)
{
    // This runs after every change, pastes included, so text over Comment::maxTextLength is cut
    // back through MivoCutToLength before it can be sent.
    if (textView.text().size() > Comment::maxTextLength)
        textView.setText(MivoCutToLength(textView.text(), Comment::maxTextLength));
}

void WriteMessageController::viewDidAppear(bool)
{
    layout();
    // The keyboard comes up at once, as soon as the text view is in the window.
    if (!m_textView->becomeFirstResponder()) {
        // If the text view can't take focus yet, one more try is queued on the main queue; the
        // weak pointer makes it a no-op if the view is gone by then.
        std::weak_ptr<kit::TextView> text = m_textView;
        base::dispatchMain([text] {
            if (auto view = text.lock())
                view->becomeFirstResponder();
        });
    }
}

void WriteMessageController::layout()
{
    // layout is called from the keyboard observers and the root, possibly before the view exists,
    // so it returns early rather than touching null outlets.
    if (!isViewLoaded())
        return;
    const QRectF bounds = view()->bounds();
    const double stripHeight = m_buttonsParentView->frame().height();
    // Example: a height of 568 with a 216-high keyboard gives bottom 352, so a 44-high strip goes
    // to y 308; with a zero-height m_keyboardBounds the strip sits at the bottom edge.
    const double bottom = bounds.height() - m_keyboardBounds.height();
    m_buttonsParentView->setFrame(QRectF(0, bottom - stripHeight, bounds.width(), stripHeight));
    const QSizeF hash = m_hashTagButton->frame().size();
    // The hash-tag button is centered horizontally and keeps its y and size: a width of 320 and a
    // 44-wide button give x 138.
    m_hashTagButton->setFrame(QRectF((bounds.width() - hash.width()) / 2, m_hashTagButton->frame().y(), hash.width(), hash.height()));
    // The text view keeps its origin and width; its height is the strip's top minus 10, never
    // below 0, so a strip at 308 gives 298.
    m_textView->setFrame(QRectF(m_textView->frame().x(), m_textView->frame().y(), m_textView->frame().width(),
                                std::max(0.0, m_buttonsParentView->frame().top() - 10)));
}

void WriteMessageController::didTapCancelButton()
{
    // The keyboard is dismissed before the delegate is told, whatever the delegate then does with
    // the screen.
    m_textView->resignFirstResponder();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelForWriteMessageController(*this);
}

void WriteMessageController::didTapDoneButton()
{
    m_textView->resignFirstResponder();
    // Spaces and tabs go from both ends; line breaks stay.
    QString text = m_textView->text();
    // Example: " \thi \n " becomes "hi \n": leading space and tab go, the trailing space goes, and
    // the line break stops the trim.
    qsizetype start = 0;
    while (start < text.size() && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
        ++start;
    qsizetype end = text.size();
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    text = text.mid(start, end - start);
    // The trimmed text is written back even when no delegate is set.
    m_textView->setText(text);
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    // A message that is only spaces and tabs counts as a cancel, not a send.
    if (text.isEmpty()) {
        delegate->didCancelForWriteMessageController(*this);
        return;
    }
    // The comment's commenter is the signed-in user, not m_user; the recipient is left to the
    // delegate.
    auto comment = Comment::commentWithCommenter(MivoGetCurrentUser());
    comment->setText(text);
    delegate->didCompleteForWriteMessageController(*this, comment);
}

void WriteMessageController::didTapHashTagButton()
{
    // The "#" goes in at the text view's cursor, not at the end.
    m_textView->insertText(QStringLiteral("#"));
}
