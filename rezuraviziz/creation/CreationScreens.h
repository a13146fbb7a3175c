#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class AppUser;
class CineGenerator;
class Rezuraviziz;

namespace kit {
class ViewController;
}

class CineEditor;
class ShareScreen;

// What the effects editor tells the capture controller; all three are always sent.
class CineEditorDelegate {
public:
    virtual ~CineEditorDelegate() = default;
    // Cancel or Back.
    virtual void didCancelSoundFilterController(CineEditor& editor) = 0;
    // Done, once the generator's final movie is ready and the creator's tags are on the cine.
    virtual void didCompleteSoundFilterController(CineEditor& editor) = 0;
    // The user opened the effect tools.
    virtual void didTapOnEffects(CineEditor& editor) = 0;
};

// The effects editor as the capture controller drives it. It is shown at once when a recording stops; the cine
// and its generator follow when the movie is written.
class CineEditor {
public:
    virtual ~CineEditor() = default;
    virtual std::shared_ptr<kit::ViewController> viewController() = 0;
    // The new cine and its generator. An editor that already had a cine deletes that cine's files, cancels its
    // generator's generation and leaves its delegates first.
    virtual void notifyMovieIsReadyForRezuraviziz(std::shared_ptr<Rezuraviziz> cine, std::shared_ptr<CineGenerator> generator) = 0;
    // The still frame the editor starts from (stored on the finished cine).
    virtual QImage anchorFrame() const = 0;
    // The final movie the editor shows; empty while the generator has none.
    virtual QString finalMoviePath() const { return {}; }
    virtual void setAlwaysDisableStabilisation(bool) {}
    virtual void handleAppEnteredBackground() {}
    virtual void handleAppStarted() {}
};

// What the share screen tells the capture controller.
class ShareScreenDelegate {
public:
    virtual ~ShareScreenDelegate() = default;
    virtual void didShareDone(ShareScreen& screen) = 0;
    virtual void didShareCancel(ShareScreen& screen) = 0;
};

// The share screen of a finished cine, as the capture controller drives it.
class ShareScreen {
public:
    virtual ~ShareScreen() = default;
    virtual std::shared_ptr<kit::ViewController> viewController() = 0;
    virtual std::shared_ptr<Rezuraviziz> rezuraviziz() const = 0;
    // What the capture controller adds after the caption at Done: the caption field leaves room for it, so that
    // the caption published is every character the field showed.
    virtual void setCaptionSuffix(const QString& /*suffix*/) {}
    // The people mentioned in the caption (attached to the Facebook action's comment).
    virtual std::vector<std::shared_ptr<AppUser>> captionMentions() const { return {}; }
    // For a user signed in to Facebook, gives the cine's sharing options the Facebook create action for the cine
    // and its caption. The capture controller asks while it finishes the creation, after the options became the
    // defaults, so that the action stays with this cine alone.
    virtual void attachFacebookCreateAction() {}
};

// The screens that follow the record screen and belong to other areas. The editor's and the share screen's areas
// install their own factories at start-up; until then a plain stand-in finishes at once.
struct CreationScreens {
    std::function<std::shared_ptr<CineEditor>(const QImage& anchorFrame, const QTransform& displayTransform,
                                              QSizeF resolution, std::weak_ptr<CineEditorDelegate> delegate)>
        editor;
    std::function<std::shared_ptr<ShareScreen>(std::shared_ptr<Rezuraviziz> cine, std::weak_ptr<ShareScreenDelegate> delegate)>
        share;
};

// Main thread. Unset factories keep the stand-ins.
void MivoSetCreationScreens(CreationScreens screens);
const CreationScreens& MivoGetCreationScreens();
