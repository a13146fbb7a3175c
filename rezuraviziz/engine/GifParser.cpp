/*
 * Parses a GIF into the byte offsets of its blocks with a small state machine that accepts only
 * graphic control and application extensions. It then edits those blocks in place: disposal
 * methods, frame origins, and merging another parser's frames after its own. Every edit changes
 * m_gifData only. mergeWithGifParser alone writes the file back to m_gifPath and parses the result
 * again, so the stored offsets keep matching the data.
 */
#include "rezuraviziz/engine/GifParser.h"
#include "platform/base/ArchiveWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Files over 64 MiB are not read: the data stays empty, the parse fails at Header and no parser is
// returned.
constexpr qint64 kMaxGifSize = 64 << 20;
// 6 bytes of signature and version plus 7 of logical screen descriptor.
constexpr qsizetype kLogicalScreenEnd = 13;   // header and logical screen descriptor

inline quint8 byteAt(const QByteArray& data, qsizetype i) { return quint8(data[i]); }

// The low three bits N give 2^(N+1) RGB entries, so N = 7 means 256 colors and 768 bytes.
inline qsizetype colorTableBytes(quint8 packed) { return 3 * (qsizetype(1) << ((packed & 0x07) + 1)); }

}

std::shared_ptr<GifParser> GifParser::parserWithGifPath(const QString& gifPath)
{
    std::shared_ptr<GifParser> parser(new GifParser(gifPath));
    QFile file(gifPath);
    if (file.size() <= kMaxGifSize && file.open(QIODevice::ReadOnly))
        parser->m_gifData = file.readAll();
    parser->internalParseGif();
    if (parser->m_state != Complete)
        return nullptr;
    return parser;
}

qsizetype GifParser::skipSubBlocks(qsizetype p) const
{
    const qsizetype size = m_gifData.size();
    // Each sub-block is a length byte followed by that many bytes, and a zero length ends the run.
    // Returns the offset past the terminator, or -1 if the data ends first.
    while (p < size && byteAt(m_gifData, p) != 0)
        p += byteAt(m_gifData, p) + 1;
    return p < size ? p + 1 : -1;
}

void GifParser::internalParseGif()
{
    // Everything is reset, so a parse after merging starts from nothing.
    m_state = Header;
    m_hasGlobalColorTable = false;
    m_globalColorTableIndex = m_globalColorTableSize = 0;
    m_trailerIndex = -1;
    m_frameGraphicExtensionIndices.clear();
    m_frameImageDescriptorIndices.clear();
    m_frameImageDescriptorSizes.clear();

    const QByteArray& data = m_gifData;
    const qsizetype size = data.size();
    // True when bytes [p, p + count) lie inside the data.
    auto has = [size](qsizetype p, qsizetype count) { return p >= 0 && count >= 0 && p + count <= size; };

    qsizetype p = 0;
    while (m_state != Error && m_state != Complete) {
        switch (m_state) {
        case Header:
            // Only the "GIF" signature is checked, not the version bytes.
            if (!has(p, 6) || !data.startsWith("GIF")) {
                m_state = Error;
                break;
            }
            p += 6;
            m_state = LogicalScreen;
            break;
        case LogicalScreen: {
            if (!has(p, 7)) {
                m_state = Error;
                break;
            }
            // The packed fields follow the 2-byte width and height, at file offset 10.
            const quint8 packed = byteAt(data, p + 4);
            m_hasGlobalColorTable = (packed & 0x80) != 0;
            p += 7;
            if (m_hasGlobalColorTable) {
                m_globalColorTableSize = colorTableBytes(packed);
                m_state = GlobalColorTable;
            } else {
                m_state = NextBlock;
            }
            break;
        }
        case GlobalColorTable:
            if (!has(p, m_globalColorTableSize)) {
                m_state = Error;
                break;
            }
            m_globalColorTableIndex = p;
            p += m_globalColorTableSize;
            m_state = NextBlock;
            break;
        case NextBlock:
            if (!has(p, 1)) {
                m_state = Error;
                break;
            }
            switch (byteAt(data, p)) {
            case 0x3B: m_trailerIndex = p; m_state = Complete; break;
            case 0x2C: m_state = Image; break;
            case 0x21: m_state = Extension; break;
            default: m_state = Error; break;
            }
            break;
        case Extension: {
            if (!has(p, 2)) {
                m_state = Error;
                break;
            }
            const quint8 label = byteAt(data, p + 1);
            if (label == 0xF9) {
                // Introducer, label, block size 4, packed fields, delay (2), transparent index, terminator.
                if (!has(p, 8) || byteAt(data, p + 2) != 4 || byteAt(data, p + 7) != 0) {
                    m_state = Error;
                    break;
                }
                // Records the introducer's offset; its packed byte at +3 is what
                // setFramesDisposalMethod edits.
                m_frameGraphicExtensionIndices.push_back(p);
                p += 8;
                m_state = NextBlock;
            } else if (label == 0xFF) {
                // An application extension (the loop count): its sub-blocks are skipped.
                p = skipSubBlocks(p + 2);
                m_state = p < 0 ? Error : NextBlock;
            } else {
                // Comment, plain text and any other extension: not a GIF of the writer's.
                m_state = Error;
            }
            break;
        }
        case Image: {
            if (!has(p, 11)) {
                m_state = Error;
                break;
            }
            // The descriptor is the separator, then left, top, width and height at 2 bytes each,
            // then the packed fields: 10 bytes in all.
            const quint8 packed = byteAt(data, p + 9);
            qsizetype q = p + 10;
            if (packed & 0x80)
                q += colorTableBytes(packed);
            // q is the LZW Minimum Code Size; the image data sub-blocks follow it.
            const qsizetype end = has(q, 1) ? skipSubBlocks(q + 1) : -1;
            if (end < 0) {
                m_state = Error;
                break;
            }
            m_frameImageDescriptorIndices.push_back(p);
            // The recorded size spans the descriptor, the local table and the image data.
            m_frameImageDescriptorSizes.push_back(end - p);
            p = end;
            m_state = NextBlock;
            break;
        }
        default:
            m_state = Error;
            break;
        }
    }
}

void GifParser::setFramesDisposalMethod(int method)
{
    for (qsizetype index : m_frameGraphicExtensionIndices) {
        char& packed = m_gifData[index + 3];
        // The method must already sit in bits 2 to 4: passing 0x08 turns packed 0x05 into 0x09.
        packed = char((quint8(packed) & 0xE3) | (method & 0x1C));
    }
}

void GifParser::setFramesOffset(float x, float y)
{
    auto shifted = [](quint8 low, quint8 high, float by) {
        const float value = float(low | (high << 8)) + by;
        // Reads the little-endian offset, shifts it, truncates toward zero and clamps to 16 bits:
        // left 10 moved by -15.5 gives -5, stored as 0.
        return quint16(std::clamp(std::trunc(value), 0.0f, 65535.0f));
    };
    for (qsizetype index : m_frameImageDescriptorIndices) {
        for (int field = 0; field < 2; ++field) {
            const qsizetype at = index + 1 + 2 * field;
            const quint16 value = shifted(byteAt(m_gifData, at), byteAt(m_gifData, at + 1), field == 0 ? x : y);
            m_gifData[at] = char(value & 0xff);
            m_gifData[at + 1] = char(value >> 8);
        }
    }
}

bool GifParser::mergeWithGifParser(const GifParser* other)
{
    // The other GIF needs at least one graphic control extension, since its first one marks where
    // its frames begin.
    if (!other || other->m_state != Complete || m_state != Complete || other->m_frameGraphicExtensionIndices.empty())
        return false;
    const QByteArray& a = m_gifData;
    const QByteArray& b = other->m_gifData;

    // The other GIF's frames start at its first frame block and end with its trailer.
    qsizetype bStart = other->m_frameGraphicExtensionIndices.front();
    if (!other->m_frameImageDescriptorIndices.empty())
        bStart = std::min(bStart, other->m_frameImageDescriptorIndices.front());

    QByteArray merged;
    merged.reserve(a.size() + b.size() + qsizetype(m_frameImageDescriptorIndices.size()) * m_globalColorTableSize);

    // The screen descriptor names the global table that ends up in front: the other GIF's when it has one.
    const bool otherTable = other->m_hasGlobalColorTable;
    merged.append(a.constData(), kLogicalScreenEnd);
    if (otherTable) {
        const quint8 ours = byteAt(a, 10), theirs = byteAt(b, 10);
        // Keeps our color resolution and sort bits, sets the global table flag and takes the other
        // table's size bits.
        merged[10] = char((ours & 0x78) | 0x80 | (theirs & 0x07));
        merged.append(b.constData() + other->m_globalColorTableIndex, other->m_globalColorTableSize);
    } else if (m_hasGlobalColorTable) {
        merged.append(a.constData() + m_globalColorTableIndex, m_globalColorTableSize);
    }

    // This GIF's blocks up to its trailer, each frame without a local table given a copy of our global one.
    const QByteArray ownTable = a.mid(m_globalColorTableIndex, m_globalColorTableSize);
    const quint8 ownTableBits = m_hasGlobalColorTable ? (byteAt(a, 10) & 0x07) : 0;
    qsizetype from = kLogicalScreenEnd + (m_hasGlobalColorTable ? m_globalColorTableSize : 0);
    for (qsizetype descriptor : m_frameImageDescriptorIndices) {
        const quint8 packed = byteAt(a, descriptor + 9);
        // Frames with their own table are copied as they are, and so are all frames when we had no
        // global table.
        if ((packed & 0x80) || !m_hasGlobalColorTable)
            continue;
        // Copies up to and including the descriptor's packed byte, then rewrites it. The
        // interlace, sort and reserved bits stay, and the local table flag is set with our table's
        // size.
        merged.append(a.constData() + from, descriptor + 10 - from);
        merged[merged.size() - 1] = char((packed & 0x78) | 0x80 | ownTableBits);
        merged.append(ownTable);
        from = descriptor + 10;
    }
    // Our blocks stop short of our trailer; the other GIF's frames follow, ending with its
    // trailer.
    merged.append(a.constData() + from, m_trailerIndex - from);
    merged.append(b.constData() + bStart, other->m_trailerIndex + 1 - bStart);

    QSaveFile file(m_gifPath);
    // QSaveFile only replaces the file on commit, so a failed write leaves the old GIF and
    // m_gifData untouched.
    if (!base::openSaveFileForWriting(file) || file.write(merged) != merged.size() || !file.commit())
        return false;
    m_gifData = merged;
    internalParseGif();
    return true;
}
