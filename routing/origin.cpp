/*
 * Builds origins for recalled presets and remote clients, and sorts and words each by its kind;
 * both builders fill name_, so only the kind tells a preset's name from an address.
 */
#include "routing/origin.h"

namespace corvane::routing {

Origin Origin::Recall(const QString& preset, OriginKind kind)
{
    Origin origin(kind);
    origin.name_ = preset;
    return origin;
}

// `id` must not be 0: ClientId() would then give nobody, although IsClient() still says true.
Origin Origin::Client(OriginKind kind, std::uint64_t id, const QString& address)
{
    Origin origin(kind);
    origin.client_ = id;
    origin.name_ = address;
    return origin;
}

bool Origin::IsLocal() const
{
    // With no default case, compilers can warn when a kind added later is not sorted here.
    switch (kind_) {
    case OriginKind::Panel:
    case OriginKind::Grid:
    case OriginKind::Recall:
    case OriginKind::Take:
    case OriginKind::Undo:
    case OriginKind::Redo:
    case OriginKind::CommandLine:
        return true;
    case OriginKind::Unit:
    case OriginKind::TextClient:
    case OriginKind::Swp08Client:
        return false;
    }
    return false;
}

QString Origin::Text() const
{
    switch (kind_) {
    case OriginKind::Unit:
        return tr("unit");
    case OriginKind::Panel:
        return tr("panel");
    case OriginKind::Grid:
        return tr("grid");
    case OriginKind::Take:
        return tr("take");
    case OriginKind::Undo:
        return tr("undo");
    case OriginKind::Redo:
        return tr("redo");
    case OriginKind::Recall:
    case OriginKind::CommandLine:
    case OriginKind::TextClient:
    case OriginKind::Swp08Client:
        return name_;
    }
    return name_;
}

} // namespace corvane::routing
