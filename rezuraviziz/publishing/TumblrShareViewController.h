#pragma once

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundation/NibHostView.h"
#include "rezuraviziz/model/AppUser.h"

#include <QString>

#include <memory>

class Rezuraviziz;
class TumblrShareView;
class TumblrShareViewController;

class TumblrShareViewDelegate {
public:
    virtual ~TumblrShareViewDelegate() = default;
    virtual void didTapCancelForTumblrShareView(TumblrShareView&) = 0;
    virtual void didTapPostForTumblrShareView(TumblrShareView&) = 0;
};

// The blog share form: a caption box with its placeholder and a line of tags, under a bar with Cancel and
// Post. Loaded from the nib "TumblrShareView" with itself as the owner. Main thread only.
class TumblrShareView final : public NibHostView, public kit::TextViewDelegate, public kit::TextFieldDelegate {
public:
    static std::shared_ptr<TumblrShareView> loadFromNib();

    void setDelegate(std::weak_ptr<TumblrShareViewDelegate> delegate) { m_delegate = std::move(delegate); }

    const QString& commentString() const { return m_commentString; }
    void setCommentString(const QString& text);
    // The tags as one line of words separated by blanks; every change refreshes the form.
    const QString& tags() const { return m_tags; }
    void setTags(const QString& tags);

    kit::TextView& commentTextView() const { return *m_commentTextView; }
    kit::Label& commentPlaceholderLabel() const { return *m_commentPlaceholderLabel; }
    kit::TextField& tagsTextField() const { return *m_tagsTextField; }
    kit::NavigationBar& navigationBar() const { return *m_navigationBar; }

    void didTapCancel();
    void didTapPost();

    void awakeFromNib() override;

    void textViewDidChange(kit::TextView& textView) override;
    std::optional<bool> shouldChangeTextInRange(kit::TextView& textView, kit::TextRange range, const QString& replacement) override;
    void textViewDidEndEditing(kit::TextView& textView) override;
    void textFieldDidBeginEditing(kit::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(kit::TextField& field) override;
    void textFieldDidEndEditing(kit::TextField& field) override;

protected:
    void layoutSubviews() override;

private:
    TumblrShareView() = default;
    static const kit::NibOwnerClass<TumblrShareView>& nibOwnerClass();
    void refresh();

    std::weak_ptr<TumblrShareViewDelegate> m_delegate;
    QString m_commentString;
    QString m_tags;
    std::shared_ptr<kit::View> m_backgroundView;
    std::shared_ptr<kit::View> m_contentView;
    std::shared_ptr<kit::TextView> m_commentTextView;
    std::shared_ptr<kit::Label> m_commentPlaceholderLabel;
    std::shared_ptr<kit::Label> m_tagsLabel;
    std::shared_ptr<kit::TextField> m_tagsTextField;
    std::shared_ptr<kit::NavigationBar> m_navigationBar;
    std::shared_ptr<kit::NavigationItem> m_navigationItem;
    std::shared_ptr<kit::BarButtonItem> m_cancelBarButtonItem;
    std::shared_ptr<kit::BarButtonItem> m_postBarButtonItem;
};

class TumblrShareViewControllerDelegate {
public:
    virtual ~TumblrShareViewControllerDelegate() = default;
    virtual void didTapCancelForTumblrShareViewController(TumblrShareViewController&) = 0;
    // The share went to the pipeline.
    virtual void didTapPostForTumblrShareViewController(TumblrShareViewController&) = 0;
};

// The "Post to Tumblr" screen for any cine of a feed: Post hands a Tumblr-only share of the cine, with the
// typed caption and tags, to the share pipeline, logging the user in to Tumblr first when needed. Its delegate
// removes it after either callback. Main thread only.
class TumblrShareViewController final : public kit::ViewController, public TumblrShareViewDelegate, public AppUserDelegate {
public:
    static std::shared_ptr<TumblrShareViewController> tumblrShareControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    ~TumblrShareViewController() override;

    void setDelegate(std::weak_ptr<TumblrShareViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    const std::shared_ptr<TumblrShareView>& shareView() const { return m_shareView; }

    // The tags the form proposes for a cine: the default tags, then its first three hashtags, or its one-word
    // caption when it has no hashtags and the caption is not a default one.
    static QStringList proposedTags(const Rezuraviziz& cine);

    void didTapCancelForTumblrShareView(TumblrShareView&) override;
    void didTapPostForTumblrShareView(TumblrShareView&) override;
    void didLoginTumblrForAppUser(AppUser&) override;
    void failedToLoginTumblrForAppUser(AppUser&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    explicit TumblrShareViewController(std::shared_ptr<Rezuraviziz> cine) : m_rezuraviziz(std::move(cine)) {}
    static const kit::NibOwnerClass<TumblrShareViewController>& nibOwnerClass();
    void post();

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::shared_ptr<TumblrShareView> m_shareView;
    std::weak_ptr<TumblrShareViewControllerDelegate> m_delegate;
    bool m_waitingForLogin = false;
};
