/*
 * Encodes a GIF89a through giflib's low-level put calls in a fixed order. create writes the screen
 * descriptor, the global table and the optional loop extension. Each addFrame writes a graphics
 * control extension, an image descriptor and the pixel rows. finish writes the trailer and closes
 * the file. After finish, the handle is null, so any further addFrame fails. The first failure's
 * text is kept for errorString.
 */
#include "platform/graphics/GifWriter.h"

#include <QFile>

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace graphics {

namespace {

// Builds a 256-entry giflib colour map from a palette, padding missing entries with black and
// ignoring entries past 256. map stays null if allocation fails, and the destructor frees it.
struct ColorMap {
    ColorMapObject* map = nullptr;
    explicit ColorMap(const Palette& palette)
    {
        map = GifMakeMapObject(256, nullptr);
        if (!map)
            return;
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < palette.size() ? palette.colors[size_t(i)] : 0;
            map->Colors[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
        }
    }
    ~ColorMap() { GifFreeMapObject(map); }
};

}

GifWriter::~GifWriter()
{
    if (m_gif)
        EGifCloseFile(m_gif, nullptr);
}

std::unique_ptr<GifWriter> GifWriter::create(const QString& path, QSize screen, const Palette& colors, int loopCount)
{
    // GIF stores screen dimensions in 16 bits, so larger or empty screens are refused.
    if (screen.isEmpty() || screen.width() > 0xffff || screen.height() > 0xffff)
        return nullptr;
    // An existing file is truncated; a new one is created with owner-only permissions.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (!gif) {
        ::close(fd);
        return nullptr;
    }
    // The writer owns the handle from this point, so each later nullptr return closes it through
    // the destructor.
    std::unique_ptr<GifWriter> writer(new GifWriter);
    writer->m_gif = gif;
    writer->m_screen = screen;
    // Forces the GIF89a signature, which the graphics control and application extensions require.
    EGifSetGifVersion(gif, true);
    ColorMap map(colors);
    if (!map.map || EGifPutScreenDesc(gif, screen.width(), screen.height(), 8, 0, map.map) == GIF_ERROR)
        return nullptr;
    if (loopCount >= 0) {
        // The loop count is little-endian in 16 bits: 300 becomes {1, 44, 1}, and anything above
        // 65535 keeps only its low 16 bits.
        const GifByteType loop[3] = {1, GifByteType(loopCount & 0xff), GifByteType((loopCount >> 8) & 0xff)};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
            || EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR
            || EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return nullptr;
    }
    return writer;
}

bool GifWriter::fail(int code)
{
    m_error = QString::fromUtf8(GifErrorString(code));
    return false;
}

bool GifWriter::addFrame(const std::uint8_t* indices, const QRect& rect, const FrameOptions& options)
{
    // The frame must lie wholly on the screen. A writer already finished has a null handle and
    // fails here as well.
    if (!m_gif || rect.isEmpty() || !QRect(QPoint(0, 0), m_screen).contains(rect)) {
        m_error = QStringLiteral("frame outside the screen");
        return false;
    }
    GraphicsControlBlock control{};
    // Out-of-range options are clamped to what the control block's fields can hold rather than
    // refused.
    control.DisposalMode = std::clamp(options.disposal, 0, 3);
    control.UserInputFlag = false;
    control.DelayTime = std::clamp(options.delayCentiseconds, 0, 0xffff);
    control.TransparentColor = options.transparentIndex >= 0 && options.transparentIndex < 256 ? options.transparentIndex
                                                                                               : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR)
        return fail(m_gif->Error);

    std::optional<ColorMap> local;
    if (options.localColors)
        local.emplace(*options.localColors);
    if (EGifPutImageDesc(m_gif, rect.x(), rect.y(), rect.width(), rect.height(), false, local ? local->map : nullptr)
        == GIF_ERROR)
        return fail(m_gif->Error);
    // Rows are read from `indices` at a stride of rect.width() bytes and emitted top to bottom,
    // non-interlaced.
    for (int y = 0; y < rect.height(); ++y) {
        if (EGifPutLine(m_gif, const_cast<GifPixelType*>(indices + std::ptrdiff_t(y) * rect.width()), rect.width())
            == GIF_ERROR)
            return fail(m_gif->Error);
    }
    return true;
}

bool GifWriter::finish()
{
    if (!m_gif)
        return false;
    int error = 0;
    const int result = EGifCloseFile(m_gif, &error);
    // Nulled whatever the close result, so neither the destructor nor a later call touches the
    // freed handle.
    m_gif = nullptr;
    if (result == GIF_ERROR)
        return fail(error);
    // An earlier addFrame failure left m_error set, so finish still reports false even when
    // closing succeeds.
    return m_error.isEmpty();
}

}
