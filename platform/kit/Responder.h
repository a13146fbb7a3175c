#pragma once

#include "platform/kit/Touch.h"

#include <QKeyEvent>

namespace kit {

// An object in the chain that touches and keys travel along. What a responder does not handle goes to its
// next responder (a view's superview).
class Responder {
public:
    virtual ~Responder() = default;

    virtual Responder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const TouchSet& touches) { if (auto* next = nextResponder()) next->touchesBegan(touches); }
    virtual void touchesMoved(const TouchSet& touches) { if (auto* next = nextResponder()) next->touchesMoved(touches); }
    virtual void touchesEnded(const TouchSet& touches) { if (auto* next = nextResponder()) next->touchesEnded(touches); }
    virtual void touchesCancelled(const TouchSet& touches)
    {
        if (auto* next = nextResponder())
            next->touchesCancelled(touches);
    }

    // A key the window's first responder gets; an unhandled key is left unaccepted at the end of the chain.
    virtual void keyPressEvent(QKeyEvent& event)
    {
        if (auto* next = nextResponder())
            next->keyPressEvent(event);
        else
            event.ignore();
    }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
};

}
