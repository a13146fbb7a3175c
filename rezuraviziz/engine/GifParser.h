#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Patches a GIF in memory without decoding it: the disposal method and position of every frame, and the
// merge of a second GIF's frames behind this one's. Every offset it uses is checked against the data, so
// a truncated or malformed file is refused instead of read or written out of bounds. Used by one thread.
class GifParser {
public:
    enum State {
        Header = 0,
        LogicalScreen = 1,
        GlobalColorTable = 2,
        NextBlock = 3,
        Extension = 4,
        Image = 5,
        Error = 7,
        Complete = 8,
    };

    // Reads and scans the file; null unless the scan reached the trailer.
    static std::shared_ptr<GifParser> parserWithGifPath(const QString& gifPath);

    // For every Graphic Control Extension: Packed Fields = (byte AND 0xE3) OR method, where method is the
    // disposal method already shifted into its field (4 is "do not dispose").
    void setFramesDisposalMethod(int method);
    // Moves every frame by (x, y); positions stay within 0 to 65535.
    void setFramesOffset(float x, float y);
    // Appends the other GIF's frames (from its first Graphic Control Extension) behind this GIF's, gives
    // this GIF's frames their colours as local tables and the other's global table as the global one, and
    // writes the result atomically to gifPath. False, writing nothing, when the other has no Graphic Control
    // Extension or the file cannot be written.
    bool mergeWithGifParser(const GifParser* other);

    const QString& gifPath() const { return m_gifPath; }
    const QByteArray& gifData() const { return m_gifData; }
    int state() const { return m_state; }
    bool hasGlobalColorTable() const { return m_hasGlobalColorTable; }
    qsizetype globalColorTableIndex() const { return m_globalColorTableIndex; }
    qsizetype globalColorTableSize() const { return m_globalColorTableSize; }
    const std::vector<qsizetype>& frameGraphicExtensionIndices() const { return m_frameGraphicExtensionIndices; }
    const std::vector<qsizetype>& frameImageDescriptorIndices() const { return m_frameImageDescriptorIndices; }
    const std::vector<qsizetype>& frameImageDescriptorSizes() const { return m_frameImageDescriptorSizes; }

private:
    explicit GifParser(QString gifPath) : m_gifPath(std::move(gifPath)) {}

    void internalParseGif();
    // The position after the data sub-blocks starting at p, or -1 when they run past the data.
    qsizetype skipSubBlocks(qsizetype p) const;

    QString m_gifPath;
    QByteArray m_gifData;
    int m_state = Header;
    bool m_hasGlobalColorTable = false;
    qsizetype m_globalColorTableIndex = 0;
    qsizetype m_globalColorTableSize = 0;
    qsizetype m_trailerIndex = -1;
    std::vector<qsizetype> m_frameGraphicExtensionIndices;
    std::vector<qsizetype> m_frameImageDescriptorIndices;
    std::vector<qsizetype> m_frameImageDescriptorSizes;
};
