/*
 * Builds the text blocks that go out to clients. Except for ACK and NAK, which are fixed bytes, a
 * block starts with a header taken from the table the request parser matches against, so both
 * directions use the same spelling. Nothing is kept between calls. The label, lock and routing
 * builders share one way of choosing lines, so a full dump and an update differ only in the index
 * list they are given.
 */
#include "remote/protocol_writer.h"

namespace corvane::remote {

namespace {

QByteArray Header(Block block)
{
    // Ends only the header line. The caller still has to add the line feed that makes the closing
    // empty line.
    const std::string_view header = BlockHeader(block);
    return QByteArray(header.data(), static_cast<qsizetype>(header.size())) + '\n';
}

// An empty list becomes 0 to kPorts - 1. A caller with nothing to report must therefore skip the
// call, or it would send the whole block.
QList<int> Lines(const QList<int>& indices)
{
    if (!indices.isEmpty())
        return indices;
    QList<int> all;
    for (int i = 0; i < kPorts; ++i)
        all << i;
    return all;
}

QByteArray OneLine(QString text)
{
    // Each control character is swapped one for one, so "A\nB" goes out as "A?B" and stays on one
    // line.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return text.toUtf8();
}

} // namespace

QByteArray AckBlock() { return QByteArrayLiteral("ACK\n\n"); }

QByteArray NakBlock() { return QByteArrayLiteral("NAK\n\n"); }

QByteArray PreambleBlock() { return Header(Block::Preamble) + "Version: " + kProtocolVersion + "\n\n"; }

QByteArray DeviceBlock(bool present, const QString& modelName, const QString& uniqueId)
{
    QByteArray out = Header(Block::Device);
    if (!present)
        return out + "Device present: false\n\n";
    out += "Device present: true\n";
    out += "Model name: " + OneLine(modelName) + '\n';
    if (!uniqueId.isEmpty())
        out += "Unique ID: " + OneLine(uniqueId) + '\n';
    out += "Video inputs: " + QByteArray::number(kPorts) + '\n';
    out += "Video processing units: 0\n";
    out += "Video outputs: " + QByteArray::number(kPorts) + '\n';
    out += "Video monitoring outputs: 0\n";
    out += "Serial ports: 0\n\n";
    return out;
}

QByteArray LabelsBlock(PortKind kind, const RoutingModel::Labels& labels, const QList<int>& indices)
{
    QByteArray out = Header(kind == PortKind::Input ? Block::InputLabels : Block::OutputLabels);
    for (int i : Lines(indices))
        out += QByteArray::number(i) + ' ' + labels[static_cast<std::size_t>(i)].toUtf8() + '\n';
    return out + '\n';
}

QByteArray LocksBlock(
    const routing::RoutingController& controller, const routing::ClientRef& viewer, const QList<int>& indices)
{
    QByteArray out = Header(Block::OutputLocks);
    for (int i : Lines(indices)) {
        const routing::LockState lock = controller.LockOf(i, viewer);
        const char view = lock == routing::LockState::Free ? 'U' : lock == routing::LockState::Yours ? 'O' : 'L';
        out += QByteArray::number(i) + ' ' + view + '\n';
    }
    return out + '\n';
}

QByteArray RoutingBlock(const RoutingModel::Routing& routing, const QList<int>& indices)
{
    QByteArray out = Header(Block::OutputRouting);
    for (int i : Lines(indices))
        out += QByteArray::number(i) + ' ' + QByteArray::number(routing[static_cast<std::size_t>(i)]) + '\n';
    return out + '\n';
}

QByteArray EndPreludeBlock() { return Header(Block::EndPrelude) + '\n'; }

} // namespace corvane::remote
