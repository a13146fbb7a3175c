#pragma once

#include "platform/media/AudioMix.h"
#include "platform/media/Frame.h"
#include "platform/media/MovieAsset.h"

#include <QImage>
#include <QTransform>

#include <optional>

// The engine's shared helpers: frames as images, the render pause, movie transforms, movie copies and the
// looped preview.

// An image of a camera or movie frame (its own size, not turned). It shares the frame's pixels without
// copying and keeps them alive; a null frame gives a null image.
QImage MivoImageFromSampleBuffer(const media::Frame& sample);
QImage MivoImageFromPixelBuffer(const media::Frame& pixelBuffer);

// The image of a stored movie frame as the movie is shown: turned by the linear part of its display transform
// (a quarter turn, a half turn or a mirror; the translation only keeps the picture in place). An identity
// transform gives the image itself.
QImage MivoImageTurnedByDisplayTransform(const QImage& image, const QTransform& displayTransform);

// Whether the final render pauses before frame `frameIndex` on a device of that speed: every 8th frame on a
// very slow device, every 15th on a mid-range one, and every 30th on all.
bool MivoShouldThrottleRenderLoop(int frameIndex, bool verySlowDevice, bool midRangeDevice);
// Sleeps the calling thread for 0.05 s before the frames MivoShouldThrottleRenderLoop names for this device.
void MivoThrottleRenderLoop(int frameIndex);

// The codec threads of the engine's movie readers (MovieFrameIterator) and of its lossless intermediate movies: one when the machine has two
// cores or fewer, where every stage already keeps a core busy and more threads only contend; otherwise as many as the
// codec thinks useful (0).
int MivoEngineCodecThreads();

// The movie transform of a recording: a quarter turn by orientation (1 and 5: +90 degrees, 2: -90, 3: -180,
// others none), mirrored vertically afterwards for the front camera (camera type 1).
QTransform MivoTransformForOrientation(int cameraType, int orientation);

// The transform from stroke points of the editor's view (which shows the video through `displayTransform`)
// to the pixels of a video of videoWidth x videoHeight.
QTransform MivoMaskTransformFromDisplayTransform(const QTransform& displayTransform, float videoWidth, float videoHeight);

// Copies the movie at source into target, a file already claimed for it (its contents are replaced). Answers
// target, or an empty path, with target deleted, when either path is empty or the copy fails.
QString MivoCopyMovieToPath(const QString& source, const QString& target);

// The preview loop of a movie: the asset played 11 times in a row, each repetition cut short by its last
// 0.06 s, with volume ramps that fade the sound out before each seam and back in after it. The ramps come
// only for movies longer than 0.3 s (exactly 0.3 s included).
struct MivoLoopedComposition {
    media::MovieAsset composition;
    std::optional<media::AudioMix> audioMix;
};
MivoLoopedComposition MivoCreateLoopedComposition(const media::MovieAsset& asset);
