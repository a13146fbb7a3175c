/*
 * Runs the compose screen: the nib fills the outlets and the send action, viewDidLoad wires the
 * message view's delegate, a Send bar item and keyboard observers, and each edit of the message
 * rebuilds the preview with its links. Sending goes through an alert whose delegate is this
 * screen, and only its Send button clears the message and shows the HUD.
 */
#include "platform/kit/demo/DemoCompose.h"

#include "platform/base/NotificationCenter.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/ProgressHud.h"

#include <QRegularExpression>

namespace kit {

std::shared_ptr<DemoCompose> DemoCompose::make()
{
    // Built with new rather than make_shared, since the constructor is protected.
    auto screen = std::shared_ptr<DemoCompose>(new DemoCompose());
    screen->setTitle(QStringLiteral("Compose"));
    return screen;
}

const NibOwnerClass<DemoCompose>& DemoCompose::nibOwnerClass()
{
    // Built once, on the first call; the outlet and action names must match those the nib refers
    // to.
    static const NibOwnerClass<DemoCompose> table = NibOwnerClass<DemoCompose>(QStringLiteral("DemoCompose"))
        .inherit(ViewController::nibOwnerClass())
        .outlet(QStringLiteral("nameField"), &DemoCompose::m_nameField)
        .outlet(QStringLiteral("messageView"), &DemoCompose::m_messageView)
        .outlet(QStringLiteral("previewLabel"), &DemoCompose::m_previewLabel)
        .outlet(QStringLiteral("bar"), &DemoCompose::m_bar)
        .outlet(QStringLiteral("sendButton"), &DemoCompose::m_sendButton)
        .action(QStringLiteral("didTapSend"), &DemoCompose::didTapSend);
    return table;
}

void DemoCompose::loadView()
{
    QString error;
    if (!loadViewFromNib(QStringLiteral("KitDemoCompose"), nibOwnerClass(), &error))
        qWarning("KitDemoCompose: %s", qPrintable(error));
}

void DemoCompose::viewDidLoad()
{
    // When the nib gave no message view, nothing is wired and no preview is built.
    if (!m_messageView)
        return;
    // The bar item and the observers hold only a weak pointer, so they never keep the screen alive
    // and do nothing once it is gone.
    std::weak_ptr<DemoCompose> weak = std::static_pointer_cast<DemoCompose>(shared_from_this());
    m_messageView->setDelegate(weak);
    navigationItem().setRightBarButtonItem(BarButtonItem::make(QStringLiteral("Send"), BarButtonItem::Style::Done, [weak] {
        if (auto self = weak.lock())
            self->didTapSend();
    }));
    auto& center = base::NotificationCenter::defaultCenter();
    // Both notifications take the same path: the bar goes to the top of the keyboard's end frame,
    // over the keyboard's own animation time.
    for (const QString& name : {Keyboard::willShowNotification(), Keyboard::willHideNotification()}) {
        center.addObserver(shared_from_this(), name, nullptr, [weak](const base::Notification& notification) {
            if (auto self = weak.lock())
                self->keyboardMoved(Keyboard::frameEnd(notification).top(), Keyboard::animationDuration(notification));
        });
    }
    updatePreview();
}

void DemoCompose::keyboardMoved(double keyboardTop, double duration)
{
    // The bar's bottom follows the keyboard's top, in this screen's coordinates.
    const double top = view()->convertPointFromView(QPointF(0, keyboardTop), nullptr).y();
    // Clamped to the screen's bottom, so a keyboard leaving the screen puts the bar back on the
    // bottom edge.
    const double bottom = std::min(view()->bounds().bottom(), top);
    animate(duration, [&] {
        QRectF frame = m_bar->frame();
        frame.moveBottom(bottom);
        m_bar->setFrame(frame);
    });
}

void DemoCompose::textViewDidChange(TextView&)
{
    updatePreview();
}

void DemoCompose::updatePreview()
{
    const QString name = m_nameField->text().isEmpty() ? QStringLiteral("You") : m_nameField->text();
    const QString prefix = name + QStringLiteral(": ");
    const QString text = prefix + m_messageView->text();
    m_previewLabel->setText(text, [&](AttributedString& string) {
        string.addAttributes(TextRange{0, int(prefix.size())}, TextAttributes{.font = m_previewLabel->font()});
    });
    static const QRegularExpression words(QStringLiteral("[@#][\\w]+"));
    // The search starts past the prefix, so an @ or # in the name makes no link, but the ranges
    // are taken in the whole text: with no name and the message "hi @ana", the text is "You: hi
    // @ana" and "@ana" links from 8 for 4 characters to the user link for "ana".
    for (auto it = words.globalMatch(text, prefix.size()); it.hasNext();) {
        const auto match = it.next();
        const QString word = match.captured().mid(1);
        const QString kind = match.captured().startsWith(QLatin1Char('@')) ? QStringLiteral("user") : QStringLiteral("tag");
        m_previewLabel->addLinkToURL(QUrl(QStringLiteral("kelmora://%1/%2").arg(kind, word)),
                                     TextRange{int(match.capturedStart()), int(match.capturedLength())});
    }
}

void DemoCompose::didTapSend()
{
    std::weak_ptr<DemoCompose> weak = std::static_pointer_cast<DemoCompose>(shared_from_this());
    AlertView::make(QStringLiteral("Send Message"), QStringLiteral("Send this message now?"), weak,
                    QStringLiteral("Cancel"), {QStringLiteral("Send")})->show();
}

void DemoCompose::clickedButtonAtIndex(AlertView& alert, int index)
{
    // Only the first button after Cancel, "Send", goes on; Cancel or any other index leaves the
    // message as it is.
    if (index != alert.firstOtherButtonIndex())
        return;
    // The keyboard is put away first; the preview is then rebuilt directly so it drops the old
    // message.
    m_messageView->resignFirstResponder();
    m_messageView->setText({});
    updatePreview();
    ProgressHud::showSuccess(QStringLiteral("Sent"));
}

}
