#include "fuzz/FuzzTarget.h"

#include "platform/media/MovieInfo.h"
#include "platform/media/MovieReader.h"

// A movie from outside (an imported clip, or a GIF where the caller allows it): its headers probed, then the
// first frames and sound read as the engine reads them.
KELMORA_FUZZ_TARGET(movie)
{
    const QString path = fuzz::writeInput(data, size, QStringLiteral("input.mov"));
    for (const bool allowGif : {false, true}) {
        media::ReadOptions probeOptions;
        probeOptions.allowGif = allowGif;
        media::probeMovie(path, nullptr, probeOptions);

        media::ReaderOptions options;
        options.allowGif = allowGif;
        options.decoderThreads = 1;
        media::MediaError error;
        const auto reader = media::MovieReader::open(media::MovieAsset::file(path), options, &error);
        if (!reader)
            continue;
        for (int i = 0; i < 8 && reader->readFrame(); ++i) {
        }
        for (int i = 0; i < 8 && reader->readSamples(); ++i) {
        }
    }
}
