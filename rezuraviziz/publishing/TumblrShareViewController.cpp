/*
 * Builds the blog share form and the screen that hosts it. The screen loads its own view, then in
 * viewDidLoad creates the form, fills its tags, becomes the form's delegate and listens to the
 * current user. The form keeps the comment and tag text in its own fields, copies them from its
 * controls when Post is tapped, and passes Cancel and Post up to the screen. On Post the screen
 * posts at once or first starts a Tumblr login, using a flag to wait for the user's login
 * callbacks. After posting it tells its own delegate.
 */
#include "rezuraviziz/publishing/TumblrShareViewController.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/publishing/PublishingServices.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcTumblrForm, "kelmora.publishing.tumblrform")

}

// The form ------------------------------------------------------------------------------------------------

std::shared_ptr<TumblrShareView> TumblrShareView::loadFromNib()
{
    return finishLoading(std::shared_ptr<TumblrShareView>(new TumblrShareView()));
}

const kit::NibOwnerClass<TumblrShareView>& TumblrShareView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<TumblrShareView>(QStringLiteral("TumblrShareView"))
        .outlet(QStringLiteral("backgroundView"), &TumblrShareView::m_backgroundView)
        .outlet(QStringLiteral("contentView"), &TumblrShareView::m_contentView)
        .outlet(QStringLiteral("commentTextView"), &TumblrShareView::m_commentTextView)
        .outlet(QStringLiteral("commentPlaceholderLabel"), &TumblrShareView::m_commentPlaceholderLabel)
        .outlet(QStringLiteral("tagsLabel"), &TumblrShareView::m_tagsLabel)
        .outlet(QStringLiteral("tagsTextField"), &TumblrShareView::m_tagsTextField);
    return table;
}

void TumblrShareView::awakeFromNib()
{
    // If the nib fails or lacks the text box or the tags field, plain controls are made at fixed
    // frames on a 320-point-wide layout, so the rest of this method and refresh can use them; the
    // backdrop and content views stay null then, which layoutSubviews allows for.
    if (!loadNib(QStringLiteral("TumblrShareView"), nibOwnerClass()) || !m_commentTextView || !m_tagsTextField) {
        qCWarning(lcTumblrForm) << "the blog share form did not load";
        m_commentTextView = kit::TextView::make(QRectF(10, 56, 300, 110));
        m_commentPlaceholderLabel = kit::Label::make(QRectF(18, 62, 284, 20));
        m_tagsLabel = kit::Label::make(QRectF(10, 180, 60, 30));
        m_tagsTextField = kit::TextField::make(QRectF(70, 180, 240, 30));
    }
    addNibView();

    // The navigation bar with its Cancel and Post buttons.
    m_navigationBar = kit::NavigationBar::make(QRectF(0, 0, 320, 44));
    m_navigationBar->setTintColor(MivoGetOrangeColor());
    m_navigationItem = kit::NavigationItem::make(QStringLiteral("Post to Tumblr"));
    // The bar items' closures hold only a weak pointer, so they do not keep the form alive; a tap
    // that arrives after the form is gone does nothing.
    std::weak_ptr<TumblrShareView> weak = std::static_pointer_cast<TumblrShareView>(shared_from_this());
    m_cancelBarButtonItem = kit::BarButtonItem::make(MivoGetLocalizedText(60), kit::BarButtonItem::Style::Bordered, [weak] {
        if (auto self = weak.lock())
            self->didTapCancel();
    });
    m_postBarButtonItem = kit::BarButtonItem::make(MivoGetLocalizedText(195), kit::BarButtonItem::Style::Done, [weak] {
        if (auto self = weak.lock())
            self->didTapPost();
    });
    m_navigationItem->setLeftBarButtonItem(m_cancelBarButtonItem);
    m_navigationItem->setRightBarButtonItem(m_postBarButtonItem);
    m_navigationBar->setItems({m_navigationItem}, false);
    (view() ? *view() : static_cast<kit::View&>(*this)).addSubview(m_navigationBar);

    // The default tags go in before refresh so the tags field shows something from the start; the
    // screen's viewDidLoad later replaces them with the proposed tags.
    m_tags = MivoJoinTags(MivoGetDefaultTags());
    m_commentPlaceholderLabel->setText(MivoGetLocalizedText(196));
    m_tagsLabel->setText(MivoGetLocalizedText(197));
    m_commentTextView->setBorderWidth(1);
    m_commentTextView->setBorderColor(MivoGetMidGreyColor());
    m_commentTextView->setCornerRadius(5);
    m_commentTextView->setClipsToBounds(true);
    m_commentTextView->setFont(MivoGetMediumFont(15));
    m_tagsTextField->setFont(MivoGetMediumFont(15));
    m_commentPlaceholderLabel->setFont(MivoGetMediumFont(15));
    m_tagsLabel->setFont(MivoGetBoldFont(15));
    // Locking the weak pointer here yields the form itself, which becomes the delegate of both
    // controls.
    m_commentTextView->setDelegate(std::static_pointer_cast<kit::TextViewDelegate>(weak.lock()));
    m_tagsTextField->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(weak.lock()));
    refresh();
}

// The backdrop and the content reach the form's bottom and the bar spans its width, at whatever size the screen
// gives the form.
void TumblrShareView::layoutSubviews()
{
    const QRectF area(QPointF(), bounds().size());
    if (view())
        view()->setFrame(area);
    if (m_backgroundView)
        m_backgroundView->setFrame(area);
    if (m_navigationBar)
        m_navigationBar->setFrame(QRectF(0, 0, area.width(), m_navigationBar->frame().height()));
    if (m_contentView) {
        // The content keeps the top it had from the nib and stretches to the bottom: with a top of
        // 44 in a form 568 high, its height becomes 524.
        const double top = m_contentView->frame().top();
        m_contentView->setFrame(QRectF(0, top, area.width(), area.height() - top));
    }
}

void TumblrShareView::setCommentString(const QString& text)
{
    m_commentString = text;
    refresh();
}

void TumblrShareView::setTags(const QString& tags)
{
    m_tags = tags;
    refresh();
}

void TumblrShareView::refresh()
{
    // Without the text box the controls do not exist yet; the stored values are shown later by the
    // refresh at the end of awakeFromNib.
    if (!m_commentTextView)
        return;
    m_commentPlaceholderLabel->setAlpha(m_commentString.isEmpty() ? 1 : 0);
    m_tagsTextField->setText(m_tags);
    m_commentTextView->setText(m_commentString);
}

void TumblrShareView::textViewDidChange(kit::TextView& textView)
{
    // While typing, the placeholder follows the text box, because m_commentString is only updated
    // when editing ends.
    m_commentPlaceholderLabel->setAlpha(textView.text().isEmpty() ? 1 : 0);
}

std::optional<bool> TumblrShareView::shouldChangeTextInRange(kit::TextView& textView, kit::TextRange, const QString& replacement)
{
    // The Return key ends editing instead of adding a line break; only a replacement that is
    // exactly one newline is caught, so pasted text that contains newlines still goes in.
    if (replacement == QLatin1String("\n")) {
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void TumblrShareView::textViewDidEndEditing(kit::TextView& textView)
{
    // didTapPost reads the controls again, so text typed while editing is still going on is not
    // lost on Post.
    m_commentString = textView.text();
}

// When the field still holds exactly the default tags, all of its text is selected so the first
// keystroke replaces it; proposed tags that add hashtags or a caption word make the text differ,
// and then nothing is selected.
void TumblrShareView::textFieldDidBeginEditing(kit::TextField& field)
{
    // Still the proposed default tags: typing replaces them.
    if (field.text() == MivoJoinTags(MivoGetDefaultTags()))
        field.setSelectedRange(kit::TextRange{0, int(field.text().size())});
}

std::optional<bool> TumblrShareView::textFieldShouldReturn(kit::TextField& field)
{
    field.resignFirstResponder();
    return true;
}

void TumblrShareView::textFieldDidEndEditing(kit::TextField& field)
{
    field.resignFirstResponder();
}

void TumblrShareView::didTapCancel()
{
    // The strong reference keeps the form alive through the callback, since the delegate may
    // remove it there.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapCancelForTumblrShareView(*this);
}

void TumblrShareView::didTapPost()
{
    // The controls' current text is taken here, not the stored fields, because editing may not
    // have ended before the tap.
    m_commentString = m_commentTextView->text();
    m_tags = m_tagsTextField->text();
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapPostForTumblrShareView(*this);
}

// The screen ----------------------------------------------------------------------------------------------

std::shared_ptr<TumblrShareViewController> TumblrShareViewController::tumblrShareControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    // The constructor is private; creating the screen through a shared_ptr is what lets
    // viewDidLoad call shared_from_this.
    return std::shared_ptr<TumblrShareViewController>(new TumblrShareViewController(std::move(cine)));
}

TumblrShareViewController::~TumblrShareViewController()
{
    // The user is given the raw pointer here, because a weak pointer to this object can no longer
    // be formed in its destructor.
    if (auto user = MivoGetCurrentUser())
        user->removeDelegate(this);
}

const kit::NibOwnerClass<TumblrShareViewController>& TumblrShareViewController::nibOwnerClass()
{
    static const kit::NibOwnerClass<TumblrShareViewController> table =
        kit::NibOwnerClass<TumblrShareViewController>(QStringLiteral("TumblrShareViewController"))
            .inherit(kit::ViewController::nibOwnerClass());
    return table;
}

void TumblrShareViewController::loadView()
{
    QString error;
    if (!loadViewFromNib(QStringLiteral("TumblrShareViewController"), nibOwnerClass(), &error)) {
        qCWarning(lcTumblrForm) << "TumblrShareViewController:" << error;
        // Fallback: a plain 320 by 480 view, which the layout callback below still resizes.
        setView(kit::View::make(QRectF(0, 0, 320, 480)));
    }
    // The form fills the screen at every size it is given (the window it is presented over), not the nib's.
    MivoLayOutScreenInItsRoot<TumblrShareViewController>(*this, [](TumblrShareViewController& screen) {
        // The layout may run before viewDidLoad has created the form, so a missing form is
        // skipped.
        if (screen.m_shareView)
            screen.m_shareView->setFrame(screen.view()->bounds());
    });
}

QStringList TumblrShareViewController::proposedTags(const Rezuraviziz& cine)
{
    // Example: with hashtags "#cat", "dog", "#sun" and "#sea", the result is the default tags
    // followed by cat, dog and sun; only one leading '#' is stripped from each.
    QStringList tags = MivoGetDefaultTags();
    const QStringList hashtags = cine.allTags();
    if (!hashtags.isEmpty()) {
        for (QString tag : hashtags.mid(0, 3)) {
            if (tag.startsWith(QLatin1Char('#')))
                tag.remove(0, 1);
            tags << tag;
        }
        return tags;
    }
    // Splitting on single spaces means "sunset" gives one word, while "sunny day" gives two and
    // adds nothing.
    const QStringList words = cine.name().split(QLatin1Char(' '));
    if (words.size() == 1 && !MivoIsDefaultCaption(cine.name()))
        tags << words.front();
    return tags;
}

void TumblrShareViewController::viewDidLoad()
{
    m_shareView = TumblrShareView::loadFromNib();
    m_shareView->setFrame(QRectF(QPointF(0, 0), view()->bounds().size()));
    const auto self = std::static_pointer_cast<TumblrShareViewController>(shared_from_this());
    m_shareView->setDelegate(std::static_pointer_cast<TumblrShareViewDelegate>(self));
    // This replaces the default tags that the form set in awakeFromNib.
    m_shareView->setTags(MivoJoinTags(proposedTags(*m_rezuraviziz)));
    view()->addSubview(m_shareView);
    // Listening to the current user is how the Tumblr login results reach didLoginTumblrForAppUser
    // and failedToLoginTumblrForAppUser.
    if (auto user = MivoGetCurrentUser())
        user->addDelegate(std::static_pointer_cast<AppUserDelegate>(self));
}

void TumblrShareViewController::didTapCancelForTumblrShareView(TumblrShareView&)
{
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapCancelForTumblrShareViewController(*this);
}

void TumblrShareViewController::didTapPostForTumblrShareView(TumblrShareView&)
{
    const auto user = MivoGetCurrentUser();
    if (user && user->isAuthorizedWithTumblr()) {
        post();
        return;
    }
    // With no current user, Post does nothing and no overlay is shown.
    if (!user)
        return;
    MivoShowBusyOverlay();
    // The flag is set before authorize is called, so a result delivered from inside the call still
    // finds it set.
    m_waitingForLogin = true;
    // A false return means no login started, so the overlay and the flag are undone and the form
    // stays open.
    if (!publishing::authorize(*user, QStringLiteral("tumblr"))) {
        qCWarning(lcTumblrForm) << "no Tumblr login is available";
        m_waitingForLogin = false;
        MivoHideBusyOverlay();
    }
}

void TumblrShareViewController::didLoginTumblrForAppUser(AppUser&)
{
    // The screen listens to the shared user for its whole life, so the flag filters out Tumblr
    // logins that this screen did not start.
    if (!m_waitingForLogin)
        return;
    m_waitingForLogin = false;
    MivoHideBusyOverlay();
    post();
}

void TumblrShareViewController::failedToLoginTumblrForAppUser(AppUser&)
{
    if (!m_waitingForLogin)
        return;
    m_waitingForLogin = false;
    // After a failed login the form stays open with its text intact, so Post can be tried again.
    MivoHideBusyOverlay();
}

void TumblrShareViewController::post()
{
    // The comment and tags are the ones stored when Post was tapped; the tag line is parsed back
    // into a list for the share.
    MivoShareToTumblrOnly(m_rezuraviziz, m_shareView->commentString(), MivoParseTags(m_shareView->tags()));
    // As in the form, the strong reference keeps the screen alive while the delegate removes it.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didTapPostForTumblrShareViewController(*this);
}
