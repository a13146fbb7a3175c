#include "fuzz/FuzzTarget.h"

#include "rezuraviziz/engine/GifParser.h"

// The GIF patcher on a GIF from outside: scanning, rewriting every frame's disposal and position, and merging
// two GIFs (the input with itself) into a file that must scan again.
KELMORA_FUZZ_TARGET(gif_parser)
{
    const QString first = fuzz::writeInput(data, size, QStringLiteral("first.gif"));
    const QString second = fuzz::writeInput(data, size, QStringLiteral("second.gif"));
    const auto parser = GifParser::parserWithGifPath(first);
    if (!parser)
        return;
    parser->setFramesDisposalMethod(8);
    parser->setFramesOffset(3.5f, 70000.0f);
    const auto other = GifParser::parserWithGifPath(second);
    if (other && parser->mergeWithGifParser(other.get()) && !GifParser::parserWithGifPath(first))
        std::abort();   // the merge wrote a GIF its own scanner refuses
}
