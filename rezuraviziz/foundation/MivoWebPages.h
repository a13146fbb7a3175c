#pragma once

#include <QString>
#include <QUrl>

// Opens a web page (the service's pages, a person's website) in the desktop's browser. When no browser takes
// it, the person is told so and the address is logged: a tap on a link never ends in nothing.
bool MivoOpenWebPage(const QUrl& url);

// Tells the person that a text they tapped as a link (a website typed into a profile) is no web address.
void MivoPresentNotAWebAddress(const QString& text);
