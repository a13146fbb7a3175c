#pragma once

#include "rezuraviziz/creation/CreationScreens.h"

#include <QImage>
#include <QSizeF>
#include <QTransform>

#include <memory>

// Makes the capture controller's effects editor a SoundFilterController: the factory the capture workflow calls.
std::shared_ptr<CineEditor> MivoMakeEffectsEditor(const QImage& anchorFrame, const QTransform& displayTransform,
                                                  QSizeF resolution, std::weak_ptr<CineEditorDelegate> delegate);

// Installs the effects editor as the capture workflow's editor (at start-up).
void MivoInstallEffectsEditor();
